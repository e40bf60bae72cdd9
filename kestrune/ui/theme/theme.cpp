/*
 * Fixed sRGB values for the shared colours; the accent is built once in a function-local static
 * and copied out on each call.
 */
#include "kestrune/ui/theme/theme.h"

namespace kestrune {

QColor Theme::accent() {
  static const QColor colour = QColor::fromRgb(10, 132, 255);
  return colour;
}

QColor Theme::orange() { return QColor::fromRgb(255, 149, 0); }

QColor Theme::green() { return QColor::fromRgb(5, 150, 105); }

}  // namespace kestrune
