#include "kestrune/ui/settings/row_divider.h"

#include <QPainter>

#include "kestrune/ui/theme/appearance.h"

namespace kestrune {

RowDivider::RowDivider(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  // The divider expands horizontally so the line spans the whole width of the card.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RowDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(QRectF(16, 0, width() - 16, 0.5 * 2), Appearance::primary(palette(), 0.08));
}

}  // namespace kestrune
