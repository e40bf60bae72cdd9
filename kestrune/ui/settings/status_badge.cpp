/*
 * Paints a capsule badge sized to its text. The fixed size policy makes layouts use sizeHint
 * exactly.
 */
#include "kestrune/ui/settings/status_badge.h"

#include <QPainter>

#include "kestrune/ui/theme/ui_font.h"

namespace kestrune {
namespace {
constexpr int kPadX = 10;
constexpr int kPadY = 4;
}  // namespace

StatusBadge::StatusBadge(AppLanguage language, const QString& text, const QColor& tint, QWidget* parent)
    : QWidget(parent), text_(text), tint_(tint) {
  setFont(UiFont::make(language, 11, QFont::Bold));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(text);
}

QSize StatusBadge::sizeHint() const {
  // Adds 10 px on each side and 4 px above and below the text. For example, text 40 px wide with a
  // 13 px line gives 60 × 21.
  return {fontMetrics().horizontalAdvance(text_) + 2 * kPadX, fontMetrics().height() + 2 * kPadY};
}

void StatusBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = tint_;
  fill.setAlphaF(0.14f);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  // A radius of half the height rounds the ends fully. At 21 px high the radius is 10.5.
  const qreal radius = height() / 2.0;
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
  painter.setPen(tint_);
  // The text is drawn centred over the fill, in the full-opacity tint.
  painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace kestrune
