/*
 * Paints the four-dot page indicator at a fixed size, with the dot at `current` in the accent
 * colour and the others faint.
 */
#include "kestrune/ui/onboarding/page_dots.h"

#include <QPainter>

#include "kestrune/ui/theme/appearance.h"
#include "kestrune/ui/theme/theme.h"

namespace kestrune {
namespace {
constexpr int kDot = 6;
constexpr int kGap = 7;
}  // namespace

PageDots::PageDots(int current, QWidget* parent) : QWidget(parent), current_(current) {
  setFixedSize(sizeHint());
}

// Four dots of 6 with three gaps of 7 give 45 × 6 pixels.
QSize PageDots::sizeHint() const { return {kPages * kDot + (kPages - 1) * kGap, kDot}; }

void PageDots::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < kPages; ++i) {
    // A `current` outside 0 to 3 lights no dot.
    painter.setBrush(i == current_ ? Theme::accent() : Appearance::primary(palette(), 0.15));
    painter.drawEllipse(QRectF(i * (kDot + kGap), 0, kDot, kDot));
  }
}

}  // namespace kestrune
