/*
 * Lays out one settings row: a text column on the left and an optional trailing control on the
 * right. The row takes the trailing control over as its child.
 */
#include "kestrune/ui/settings/settings_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kestrune/ui/controls/text_label.h"
#include "kestrune/ui/theme/ui_font.h"

namespace kestrune {

SettingsRow::SettingsRow(AppLanguage language, const QString& title, const QString& subtitle,
                         QWidget* trailing, QWidget* parent, QFont::Weight titleWeight)
    : QWidget(parent), trailing_(trailing) {
  auto* row = new QHBoxLayout(this);
  // 16 px at the sides and 11 px above and below, with 16 px between the text column and the
  // control.
  row->setContentsMargins(16, 11, 16, 11);
  row->setSpacing(16);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // A short column sits centred beside a taller control.
  texts->addStretch(1);
  title_ = new TextLabel(title, UiFont::make(language, 13, titleWeight), TextLabel::Tone::primary, this);
  title_->setWrapping(true);
  texts->addWidget(title_);
  // With an empty subtitle no label is made, and subtitleLabel() stays null.
  if (!subtitle.isEmpty()) {
    subtitle_ = new TextLabel(subtitle, UiFont::make(language, 11), TextLabel::Tone::secondary, this);
    subtitle_->setWrapping(true);
    texts->addWidget(subtitle_);
  }
  texts->addStretch(1);
  // Stretch 1 gives the text column all the spare width, so the trailing control keeps its own
  // size at the right edge.
  row->addLayout(texts, 1);
  if (trailing_) {
    // Reparenting makes the row own the control, so the control is deleted with the row.
    trailing_->setParent(this);
    row->addWidget(trailing_, 0, Qt::AlignVCenter | Qt::AlignRight);
  }
}

}  // namespace kestrune
