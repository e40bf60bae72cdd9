/*
 * Paints a fixed-size rounded tile filled with a vertical gradient from top_ to bottom_, with a
 * white symbol centred on it.
 */
#include "kestrune/ui/settings/icon_chip.h"

#include <QLinearGradient>
#include <QPainter>

namespace kestrune {

IconChip::IconChip(Symbol symbol, QColor top, QColor bottom, QWidget* parent)
    : QWidget(parent), symbol_(symbol), top_(top), bottom_(bottom) {
  setFixedSize(kSize, kSize);
}

void IconChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The box is inset a quarter pixel so the 0.5 px border's stroke lies wholly inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
  QLinearGradient gradient(box.topLeft(), box.bottomLeft());
  gradient.setColorAt(0, top_);
  gradient.setColorAt(1, bottom_);
  painter.setPen(QPen(QColor(255, 255, 255, 90), 0.5));
  painter.setBrush(gradient);
  painter.drawRoundedRect(box, 6.5, 6.5);
  // The symbol at 13 px, semibold weight: a slightly larger box for the filled shapes.
  const qreal side = 15;
  // The symbol is centred: (26 − 15) / 2 = 5.5 px from each edge.
  Symbols::paint(painter, QRectF((kSize - side) / 2, (kSize - side) / 2, side, side), symbol_, Qt::white);
}

}  // namespace kestrune
