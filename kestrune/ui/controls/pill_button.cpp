/*
 * applyColours() computes the button's colours from the palette and caches them in fields; each
 * paint then varies them by state. A disabled button halves the alpha, a pressed one darkens or
 * takes the border colour, and hovering lightens or doubles the alpha. The colours are recomputed
 * at construction, on title changes and on palette or style changes. The size hint is the title
 * width plus padding and kExtraWidth.
 */
#include "kestrune/ui/controls/pill_button.h"

#include <QEvent>
#include <QPainter>

#include "kestrune/ui/theme/appearance.h"
#include "kestrune/ui/theme/pill_theme.h"
#include "kestrune/ui/theme/theme.h"

namespace kestrune {
namespace {
// A plain push button: the title with 8 pixels on each side, 22 pixels high.
constexpr int kStandardPadding = 8;
// For example, a title 60 pixels wide gives a standard hint of 76×22 and a sizeHint of 100×22.
constexpr int kStandardHeight = 22;
}  // namespace

PillButton::PillButton(const QString& title, bool filled, QWidget* parent)
    : QAbstractButton(parent), filled_(filled), titleText_(title) {
  QFont font = this->font();
  font.setPixelSize(11);
  font.setWeight(QFont::DemiBold);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(title);
  applyColours();
}

void PillButton::setButtonTitle(const QString& title) {
  // An equal title returns early, so nothing is repainted or laid out again.
  if (title == titleText_) return;
  titleText_ = title;
  setAccessibleName(title);
  applyColours();
  // The size hint depends on the title width, so the layout must be told it changed.
  updateGeometry();
}

QSize PillButton::standardSizeHint() const {
  return {fontMetrics().horizontalAdvance(titleText_) + 2 * kStandardPadding, kStandardHeight};
}

QSize PillButton::sizeHint() const {
  const QSize standard = standardSizeHint();
  return {standard.width() + kExtraWidth, standard.height()};
}

void PillButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor background = background_;
  if (!isEnabled()) {
    // Disabled takes precedence over pressed and hover.
    background.setAlphaF(background.alphaF() * 0.5);
  } else if (isDown()) {
    background = filled_ ? background.darker(118) : PillTheme::fieldBorder(palette());
  } else if (hovering_) {
    if (filled_) {
      background = background.lighter(108);
    } else {
      // Outlined buttons double the field's alpha on hover, capped at fully opaque.
      background.setAlphaF(std::min(1.0f, background.alphaF() * 2));
    }
  }
  // The half-pixel inset puts a one-pixel border on pixel centres.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(filled_ ? QPen(Qt::NoPen) : QPen(border_, borderWidth()));
  painter.setBrush(background);
  painter.drawRoundedRect(box, kCornerRadius, kCornerRadius);
  // A focus ring only once the keyboard has moved focus in this window.
  if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    QColor ring = Theme::accent();
    ring.setAlphaF(0.45);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), kCornerRadius - 1, kCornerRadius - 1);
  }
  QColor title = titleColour_;
  if (!isEnabled()) title.setAlphaF(title.alphaF() * 0.5);
  painter.setPen(title);
  painter.drawText(rect(), Qt::AlignCenter, titleText_);
}

void PillButton::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  // A palette or style change can switch between light and dark, so the cached colours are
  // recomputed.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColours();
}

void PillButton::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void PillButton::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void PillButton::applyColours() {
  if (filled_) {
    titleColour_ = Qt::white;
    background_ = Theme::accent();
    border_ = Qt::transparent;
  } else {
    titleColour_ = Appearance::primary(palette());
    background_ = PillTheme::field(palette());
    border_ = PillTheme::fieldBorder(palette());
  }
  update();
}

}  // namespace kestrune
