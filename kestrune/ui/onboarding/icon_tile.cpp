/*
 * Paints a fixed 32-pixel square: a rounded rectangle with an 8-pixel radius in the theme accent
 * at 12% opacity, then the symbol in full accent inside a square inset 7 pixels on each side, 18
 * pixels wide.
 */
#include "kestrune/ui/onboarding/icon_tile.h"

#include <QPainter>

#include "kestrune/ui/theme/theme.h"

namespace kestrune {

IconTile::IconTile(Symbol symbol, QWidget* parent) : QWidget(parent), symbol_(symbol) {
  setFixedSize(kSize, kSize);
}

void IconTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = Theme::accent();
  fill.setAlphaF(0.12f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect()), 8, 8);
  Symbols::paint(painter, QRectF(7, 7, kSize - 14, kSize - 14), symbol_, Theme::accent());
}

}  // namespace kestrune
