#include "kestrune/ui/theme/appearance.h"

#include <QPalette>
#include <QWidget>

namespace kestrune {

bool Appearance::isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

bool Appearance::isDark(const QWidget& widget) { return isDark(widget.palette()); }

QColor Appearance::primary(const QPalette& palette, qreal alpha) {
  QColor colour = isDark(palette) ? QColor(Qt::white) : QColor(Qt::black);
  // Text on a light window is not pure black, as the platforms draw it.
  if (alpha >= 1.0 && !isDark(palette)) colour = QColor::fromRgb(29, 29, 31);
  colour.setAlphaF(alpha);
  return colour;
}

QColor Appearance::secondary(const QPalette& palette) {
  return primary(palette, isDark(palette) ? 0.55 : 0.5);
}

QColor Appearance::tertiary(const QPalette& palette) {
  return primary(palette, isDark(palette) ? 0.3 : 0.28);
}

}  // namespace kestrune
