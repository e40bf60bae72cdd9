/*
 * Draws a 36×21 track with a sliding white knob. Clicks go through nextCheckState, which emits
 * toggledByUser with the wanted value instead of changing the checked state, so only setOn or
 * setChecked moves the knob.
 */
#include "kestrune/ui/controls/switch_toggle.h"

#include <QPainter>

#include "kestrune/ui/theme/appearance.h"
#include "kestrune/ui/theme/theme.h"

namespace kestrune {

SwitchToggle::SwitchToggle(bool on, QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setChecked(on);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

SwitchToggle* SwitchToggle::bound(bool on, const char* name, std::function<void(bool)> changed,
                                  QWidget* parent) {
  auto* toggle = new SwitchToggle(on, parent);
  toggle->setObjectName(QLatin1String(name));
  // The toggle is the connection's context, so the callback is dropped when the toggle is
  // destroyed.
  if (changed) connect(toggle, &SwitchToggle::toggledByUser, toggle, std::move(changed));
  return toggle;
}

QSize SwitchToggle::sizeHint() const { return {36, 21}; }

void SwitchToggle::nextCheckState() { emit toggledByUser(!isChecked()); }

void SwitchToggle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QSizeF size = sizeHint();
  // The track keeps its 36×21 size, centred, even when the widget is laid out larger.
  const QRectF track(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), size);
  const qreal radius = track.height() / 2;

  QColor fill = isChecked() ? Theme::accent()
                            : Appearance::primary(palette(), Appearance::isDark(palette()) ? 0.2 : 0.1);
  if (!isEnabled()) fill.setAlphaF(fill.alphaF() * 0.5);
  if (isDown()) fill = fill.darker(110);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(track, radius, radius);

  const qreal inset = 2;
  const qreal knob = track.height() - 2 * inset;
  // The knob diameter is 21 − 4 = 17; when on, the knob's left edge sits 19 pixels in from the
  // track's right edge.
  const qreal x = isChecked() ? track.right() - inset - knob : track.left() + inset;
  const QRectF knobRect(x, track.top() + inset, knob, knob);
  painter.setBrush(QColor(0, 0, 0, 38));
  // A faint shadow, shifted down 0.6 pixels and slightly larger, is painted under the knob.
  painter.drawEllipse(knobRect.translated(0, 0.6).adjusted(-0.3, -0.3, 0.3, 0.3));
  painter.setBrush(Qt::white);
  painter.drawEllipse(knobRect);

  // A focus ring only once the keyboard has moved focus in this window.
  if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    QColor ring = Theme::accent();
    ring.setAlphaF(0.45);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
  }
}

}  // namespace kestrune
