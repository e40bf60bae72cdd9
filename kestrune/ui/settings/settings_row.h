#pragma once
// A card row: the title (13 px) with an optional secondary subtitle (11 px) stacked on the left,
// and a trailing control on the right.
#include <QFont>
#include <QWidget>

#include "kestrune/ui/l10n/app_language.h"

namespace kestrune {

class TextLabel;

class SettingsRow : public QWidget {
  Q_OBJECT

 public:
  SettingsRow(AppLanguage language, const QString& title, const QString& subtitle, QWidget* trailing,
              QWidget* parent = nullptr, QFont::Weight titleWeight = QFont::Normal);

  TextLabel* titleLabel() const { return title_; }
  TextLabel* subtitleLabel() const { return subtitle_; }
  QWidget* trailing() const { return trailing_; }

 private:
  TextLabel* title_;
  TextLabel* subtitle_ = nullptr;
  QWidget* trailing_;
};

}  // namespace kestrune
