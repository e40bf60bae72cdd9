#pragma once
// Light or dark look, read from the palette a widget is drawn with, and the label colours that
// follow it (primary text and its fainter secondary and tertiary variants).
#include <QColor>

class QPalette;
class QWidget;

namespace kestrune {

class Appearance {
 public:
  Appearance() = delete;

  // Dark when the window background is closer to black than to white.
  static bool isDark(const QPalette& palette);
  static bool isDark(const QWidget& widget);

  // Black or white at the given opacity, whichever contrasts with the background.
  static QColor primary(const QPalette& palette, qreal alpha = 1.0);
  static QColor secondary(const QPalette& palette);
  static QColor tertiary(const QPalette& palette);
};

}  // namespace kestrune
