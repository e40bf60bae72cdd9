/*
 * Draws a one-pixel line across the middle of a 9-pixel-high strip, inset 8 pixels on each side.
 */
#include "kestrune/ui/panel/menu_separator.h"

#include <QPainter>

#include "kestrune/ui/theme/appearance.h"

namespace kestrune {

MenuSeparator::MenuSeparator(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(sizeHint().height());
}

void MenuSeparator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const qreal y = height() / 2.0;
  // The line is slightly stronger on dark palettes: 0.14 against 0.1.
  painter.setPen(QPen(Appearance::primary(palette(), Appearance::isDark(palette()) ? 0.14 : 0.1), 1));
  painter.drawLine(QPointF(8, y), QPointF(width() - 8, y));
}

}  // namespace kestrune
