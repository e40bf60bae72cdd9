/*
 * Shows the window icon when the application set one; otherwise render() draws a new picture on
 * each paint: a vertical gradient rounded square with a centred white symbol.
 */
#include "kestrune/ui/controls/app_icon_view.h"

#include <QApplication>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "kestrune/ui/theme/symbols.h"

namespace kestrune {

AppIconView::AppIconView(int size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(size, size);
}

QPixmap AppIconView::render(int size, qreal devicePixelRatio) {
  // The pixmap is sized in device pixels but painted in logical units, so a 32-pixel icon at ratio
  // 2 is 64 device pixels.
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  // The transparent fill keeps the corners outside the rounded square clear.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, size, size);
  QLinearGradient gradient(box.topLeft(), box.bottomLeft());
  gradient.setColorAt(0, QColor::fromRgb(74, 163, 255));
  gradient.setColorAt(1, QColor::fromRgb(10, 132, 255));
  const qreal radius = size * 0.225;
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  painter.fillPath(shape, gradient);
  const qreal symbol = size * 0.42;
  Symbols::paint(painter, QRectF((size - symbol) / 2, (size - symbol) / 2, symbol, symbol),
                 Symbol::laptopAndPhone, Qt::white);
  return pixmap;
}

void AppIconView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) {
    icon.paint(&painter, rect());
    return;
  }
  painter.drawPixmap(0, 0, render(size_, devicePixelRatioF()));
}

}  // namespace kestrune
