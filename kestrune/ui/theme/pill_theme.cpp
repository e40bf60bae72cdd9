/*
 * Derives the pill controls' colours from plain black or white at set opacities, without the
 * near-black text colour that Appearance::primary uses.
 */
#include "kestrune/ui/theme/pill_theme.h"

#include "kestrune/ui/theme/appearance.h"

namespace kestrune {
namespace {

QColor monochrome(bool dark, qreal alpha) {
  QColor colour = dark ? QColor(Qt::white) : QColor(Qt::black);
  colour.setAlphaF(alpha);
  return colour;
}

}  // namespace

// 6 % white in a dark look, 5 % black in a light one.
QColor PillTheme::field(bool dark) { return monochrome(dark, dark ? 0.06 : 0.05); }

QColor PillTheme::field(const QPalette& palette) { return field(Appearance::isDark(palette)); }

// Only the base colour changes with the look; the opacity is 0.12 in both.
QColor PillTheme::fieldBorder(bool dark) { return monochrome(dark, 0.12); }

QColor PillTheme::fieldBorder(const QPalette& palette) { return fieldBorder(Appearance::isDark(palette)); }

}  // namespace kestrune
