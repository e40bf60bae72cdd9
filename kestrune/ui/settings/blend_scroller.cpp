/*
 * Replaces the vertical scroll bars of scroll areas with a bar that draws only a rounded knob, and
 * only while there is a reason to show it. Each value change sets the revealed flag and restarts a
 * single-shot timer. When the timer fires it clears that flag. Entering and leaving the bar set
 * and clear the hover flag. paintEvent combines these two flags with the slider's pressed state to
 * decide whether to draw at all, and how thick and opaque the knob is.
 */
#include "kestrune/ui/settings/blend_scroller.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>

#include "kestrune/ui/theme/appearance.h"

namespace kestrune {
namespace {

// How long the knob stays visible after the last scroll, or after the pointer leaves, in
// milliseconds.
constexpr int kShownMs = 1200;

// Transient scroll bars are laid over the viewport instead of beside it.
class OverlayStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    // Returning 1 for the transient hint makes scroll areas lay the bar over the viewport instead
    // of reserving a column beside it.
    if (hint == SH_ScrollBar_Transient) return 1;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    // Ten pixels leaves room for the 7 px active knob plus its 2 px gap from the trailing edge: 10
    // − 7 − 2 = 1 px spare on the leading side.
    if (metric == PM_ScrollBarExtent) return 10;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

BlendScroller::BlendScroller(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
  // The style is parented to the bar so it is deleted with it, because setStyle does not take
  // ownership of the style.
  auto* style = new OverlayStyle;
  style->setParent(this);
  setStyle(style);
  // The bar is not opaque because it paints only the knob, so the content behind it must show
  // through.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  hideTimer_.setSingleShot(true);
  hideTimer_.setInterval(kShownMs);
  connect(&hideTimer_, &QTimer::timeout, this, [this] {
    revealed_ = false;
    update();
  });
  // Any value change, whether from the wheel, the keys or the content moving, reveals the knob and
  // restarts the hide countdown.
  connect(this, &QAbstractSlider::valueChanged, this, &BlendScroller::reveal);
}

void BlendScroller::installUnder(QWidget& root) {
  QList<QAbstractScrollArea*> areas = root.findChildren<QAbstractScrollArea*>();
  // root itself is added to the list because findChildren returns only descendants.
  if (auto* self = qobject_cast<QAbstractScrollArea*>(&root)) areas.prepend(self);
  for (QAbstractScrollArea* area : areas) {
    // Areas that already hold a BlendScroller are skipped, so calling this again on the same tree
    // replaces nothing.
    if (qobject_cast<BlendScroller*>(area->verticalScrollBar())) continue;
    // The scroll area takes the new bar and deletes the one it replaces.
    area->setVerticalScrollBar(new BlendScroller(area));
  }
}

void BlendScroller::reveal() {
  revealed_ = true;
  hideTimer_.start();
  update();
}

void BlendScroller::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QScrollBar::enterEvent(event);
}

void BlendScroller::leaveEvent(QEvent* event) {
  hovering_ = false;
  // Leaving restarts the timer, so the knob stays for kShownMs after the pointer goes even when
  // nothing scrolled.
  hideTimer_.start();
  update();
  QScrollBar::leaveEvent(event);
}

void BlendScroller::paintEvent(QPaintEvent*) {
  // Nothing is drawn when none of the three reasons to show holds, or when the range is empty (for
  // example minimum 0 and maximum 0) so there is nothing to scroll.
  if ((!revealed_ && !hovering_ && !isSliderDown()) || maximum() <= minimum()) return;
  QStyleOptionSlider option;
  initStyleOption(&option);
  // The knob follows the style's slider rectangle, so its position and length track the value and
  // the page step.
  const QRect handle =
      style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const bool active = hovering_ || isSliderDown();
  painter.setBrush(Appearance::primary(palette(), active ? 0.45 : 0.3));
  const qreal thickness = active ? 7 : 5;
  // Example with an inactive knob on a 10 px bar: x = 10 − 5 − 2 = 3. The knob is trimmed 2 px at
  // each end but never drops below 12 px, so a 10 px handle still gives a 12 px knob.
  const QRectF knob(width() - thickness - 2, handle.top() + 2, thickness, std::max(handle.height() - 4, 12));
  painter.drawRoundedRect(knob, thickness / 2, thickness / 2);
}

}  // namespace kestrune
