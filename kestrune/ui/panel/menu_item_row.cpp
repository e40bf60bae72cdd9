/*
 * Draws one panel row as a button. The constructor turns the Item into button state and an
 * optional window shortcut, while sizeHint() and paintEvent() lay out the check column, symbol,
 * title and shortcut from the left and right edges. The hover state comes from enter and leave
 * events, and both a click and the shortcut go through trigger().
 */
#include "kestrune/ui/panel/menu_item_row.h"

#include <QPainter>
#include <QShortcut>

#include "kestrune/ui/theme/appearance.h"
#include "kestrune/ui/theme/theme.h"

namespace kestrune {
namespace {
constexpr int kPaddingX = 8;
constexpr int kSymbolSize = 14;
constexpr int kGap = 6;
constexpr int kHeight = 26;
}  // namespace

MenuItemRow::MenuItemRow(Item item, const QFont& font, QWidget* parent)
    : QAbstractButton(parent), item_(std::move(item)) {
  setFont(font);
  setText(item_.title);
  setAccessibleName(item_.title);
  setFocusPolicy(Qt::NoFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Only a row with a `check` value is checkable, and its checked state starts from that value.
  if (item_.check) {
    setCheckable(true);
    setChecked(*item_.check);
  }
  connect(this, &QAbstractButton::clicked, this, [this] { trigger(); });
  if (item_.keyEquivalent) {
    auto* shortcut = new QShortcut(*item_.keyEquivalent, this);
    // The shortcut fires whenever the window holding this row is active, even if the row is not
    // hovered.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { trigger(); });
  }
}

void MenuItemRow::trigger() {
  // A copy: the action may rebuild the panel that owns this row.
  if (std::function<void()> action = item_.action) action();
}

QSize MenuItemRow::sizeHint() const {
  // For example, a 60-pixel title gives 8 + 14 + 60 + 8 = 90; a symbol adds 20, and a shortcut
  // adds 24 plus its own width.
  int width = kPaddingX + kCheckColumn + fontMetrics().horizontalAdvance(item_.title) + kPaddingX;
  if (item_.symbol) width += kSymbolSize + kGap;
  if (!item_.shortcut.isEmpty()) width += 24 + fontMetrics().horizontalAdvance(item_.shortcut);
  return {width, kHeight};
}

void MenuItemRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  const QColor primary = Appearance::primary(pal);
  if (hovering_) {
    painter.setPen(Qt::NoPen);
    // The fill is darker while the button is held down, so a press shows before release.
    painter.setBrush(isDown() ? Theme::accent().darker(112) : Theme::accent());
    painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  }

  int x = kPaddingX;
  const QRect column(x, 0, kCheckColumn, height());
  // Only true draws the mark. False and no value both leave the column blank, but the column's
  // width is always reserved.
  if (item_.check.value_or(false)) {
    QFont checkFont = font();
    checkFont.setPixelSize(12);
    painter.setFont(checkFont);
    painter.setPen(hovering_ ? QColor(Qt::white) : primary);
    painter.drawText(column, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("✓"));
  }
  x += kCheckColumn;

  if (item_.symbol) {
    const QColor tint = hovering_ ? QColor(Qt::white) : item_.tint.value_or(primary);
    Symbols::paint(painter, QRectF(x, (height() - kSymbolSize) / 2.0, kSymbolSize, kSymbolSize),
                   *item_.symbol, tint);
    x += kSymbolSize + kGap;
  }

  int right = width() - kPaddingX;
  if (!item_.shortcut.isEmpty()) {
    QColor shortcutColour = hovering_ ? QColor(255, 255, 255, 178) : Appearance::tertiary(pal);
    painter.setFont(font());
    painter.setPen(shortcutColour);
    const int shortcutWidth = fontMetrics().horizontalAdvance(item_.shortcut);
    painter.drawText(QRect(right - shortcutWidth, 0, shortcutWidth, height()),
                     Qt::AlignRight | Qt::AlignVCenter, item_.shortcut);
    // The title ends 12 pixels left of the shortcut text.
    right -= shortcutWidth + 12;
  }

  painter.setFont(font());
  painter.setPen(hovering_ ? QColor(Qt::white) : primary);
  // The title is elided to fit between the symbol and the shortcut; max(0, …) keeps the width from
  // going negative on a very narrow row.
  const QString title = fontMetrics().elidedText(item_.title, Qt::ElideRight, std::max(0, right - x));
  painter.drawText(QRect(x, 0, right - x, height()), Qt::AlignLeft | Qt::AlignVCenter, title);
}

void MenuItemRow::enterEvent(QEnterEvent* event) {
  // Hover is tracked here rather than by the style, and each change requests a repaint before the
  // base handler runs.
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void MenuItemRow::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace kestrune
