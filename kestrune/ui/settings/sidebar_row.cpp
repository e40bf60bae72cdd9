/*
 * Draws one sidebar tab as a checkable button. An icon chip and a title label sit in a row inside
 * it, and the accent background is painted only when the row was made selected. The selected state
 * is fixed at construction; a tab change builds new rows instead of updating these.
 */
#include "kestrune/ui/settings/sidebar_row.h"

#include <QHBoxLayout>
#include <QPainter>

#include "kestrune/ui/controls/text_label.h"
#include "kestrune/ui/settings/icon_chip.h"
#include "kestrune/ui/theme/theme.h"
#include "kestrune/ui/theme/ui_font.h"

namespace kestrune {

SidebarRow::SidebarRow(SettingsTab tab, const QString& title, bool selected, AppLanguage language,
                       QWidget* parent)
    : QAbstractButton(parent), tab_(tab), selected_(selected) {
  // Because paintEvent is overridden, the button never draws this text itself. The title shown on
  // screen is the label's.
  setText(title);
  setAccessibleName(title);
  setCheckable(true);
  setChecked(selected);
  setCursor(Qt::PointingHandCursor);
  // Rows widen to the sidebar's width but keep a fixed height.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 5, 8, 5);
  row->setSpacing(9);
  auto* chip = new IconChip(SettingsTabs::symbol(tab), SettingsTabs::gradientTop(tab),
                            SettingsTabs::gradientBottom(tab), this);
  // The chip and the label let mouse events through to the button, so a click anywhere on the row
  // emits clicked.
  chip->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(chip);
  auto* label =
      new TextLabel(title, UiFont::make(language, 13, QFont::Medium), TextLabel::Tone::primary, this);
  if (selected) label->setColour(Qt::white);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(label, 1);
}

// The height is the chip's size plus the 5 px top and bottom margins. The 180 px width is only a
// hint, because the size policy lets the row expand.
QSize SidebarRow::sizeHint() const { return {180, IconChip::kSize + 10}; }

void SidebarRow::paintEvent(QPaintEvent*) {
  // An unselected row paints nothing, so the sidebar behind it shows through.
  if (!selected_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::accent());
  painter.drawRoundedRect(QRectF(rect()), 7, 7);
}

}  // namespace kestrune
