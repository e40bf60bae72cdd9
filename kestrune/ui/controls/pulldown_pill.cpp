/*
 * Builds a pull-down button from a child label and chevron in a horizontal layout; the button
 * itself paints the pill body and the focus ring. elide() sets the label's text from the stored
 * full value on each resize or value change. The size hints are computed from the full value plus
 * the fixed margins (10 and 9), spacing (5) and chevron (9).
 */
#include "kestrune/ui/controls/pulldown_pill.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "kestrune/ui/theme/appearance.h"
#include "kestrune/ui/theme/pill_theme.h"
#include "kestrune/ui/theme/symbols.h"

namespace kestrune {
namespace {
constexpr int kChevronSize = 9;
constexpr int kHeight = 26;
}  // namespace

PulldownPill::PulldownPill(const QString& text, QWidget* parent)
    : QAbstractButton(parent), valueText_(text), label_(new QLabel(text, this)), chevron_(new QLabel(this)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);

  QFont font = label_->font();
  font.setPixelSize(12);
  font.setWeight(QFont::Medium);
  label_->setFont(font);
  label_->setTextFormat(Qt::PlainText);
  label_->setTextInteractionFlags(Qt::NoTextInteraction);
  // Gives way first when space is short; elide() shortens the text to fit.
  label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  chevron_->setFixedSize(kChevronSize, kChevronSize);
  chevron_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  for (QWidget* part : {static_cast<QWidget*>(label_), static_cast<QWidget*>(chevron_)}) {
    // Mouse events pass through the label and chevron to the button, so a click anywhere is judged
    // by hitButton.
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
  }

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 0, 9, 0);
  layout->setSpacing(5);
  layout->addWidget(label_, 1, Qt::AlignVCenter);
  layout->addWidget(chevron_, 0, Qt::AlignVCenter);

  applyColours();
}

void PulldownPill::setValueText(const QString& text) {
  if (text == valueText_) return;
  valueText_ = text;
  elide();
  updateGeometry();
}

void PulldownPill::elide() {
  // Room is the width minus 33 pixels of margins, spacing and chevron; a 120-pixel pill leaves 87
  // pixels for the text, and a negative room is clamped to zero.
  const int room = width() - (10 + 5 + kChevronSize + 9);
  label_->setText(label_->fontMetrics().elidedText(valueText_, Qt::ElideRight, std::max(0, room)));
}

void PulldownPill::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  elide();
}

QSize PulldownPill::sizeHint() const {
  // The full text width plus 2, plus the same 33 fixed pixels; a 50-pixel text gives 85×26.
  const int text = label_->fontMetrics().horizontalAdvance(valueText_) + 2;
  return {10 + text + 5 + kChevronSize + 9, kHeight};
}

// Only the fixed parts count, so the pill may shrink until the label is elided to nothing.
QSize PulldownPill::minimumSizeHint() const { return {10 + 5 + kChevronSize + 9, kHeight}; }

bool PulldownPill::hitButton(const QPoint& pos) const {
  if (isHidden()) return false;
  if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) {
    // An enabled opacity effect below 0.01 counts as invisible, so a faded-out pill takes no
    // clicks.
    if (effect->isEnabled() && effect->opacity() < 0.01) return false;
  }
  return rect().contains(pos);
}

void PulldownPill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor background = background_;
  // A pressed pill doubles the fill's alpha, capped at opaque.
  if (isDown()) background.setAlphaF(std::min(1.0f, background.alphaF() * 2));
  painter.setPen(QPen(border_, 1));
  painter.setBrush(background);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
  // A focus ring only once the keyboard has moved focus in this window.
  if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    QColor ring = palette().color(QPalette::Highlight);
    ring.setAlphaF(0.5);
    painter.setPen(QPen(ring, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kCornerRadius, kCornerRadius);
  }
}

void PulldownPill::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColours();
}

void PulldownPill::applyColours() {
  background_ = PillTheme::field(palette());
  border_ = PillTheme::fieldBorder(palette());
  QPalette text = label_->palette();
  text.setColor(QPalette::WindowText, Appearance::primary(palette()));
  label_->setPalette(text);
  // The chevron pixmap is rendered at the current device pixel ratio in the palette's tertiary
  // colour, so it is rebuilt here on every palette or style change.
  chevron_->setPixmap(Symbols::pixmap(Symbol::chevronDown, kChevronSize, Appearance::tertiary(palette()),
                                      devicePixelRatioF()));
  update();
}

}  // namespace kestrune
