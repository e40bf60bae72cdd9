#pragma once
// One tab in the settings sidebar: its icon chip and title; the selected row sits on an accent
// rounded background with a white title. Clicking anywhere on the row selects the tab.
#include <QAbstractButton>

#include "kestrune/ui/l10n/app_language.h"
#include "kestrune/ui/settings/settings_tab.h"

namespace kestrune {

class SidebarRow : public QAbstractButton {
  Q_OBJECT

 public:
  SidebarRow(SettingsTab tab, const QString& title, bool selected, AppLanguage language,
             QWidget* parent = nullptr);

  SettingsTab tab() const { return tab_; }
  bool selected() const { return selected_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SettingsTab tab_;
  bool selected_;
};

}  // namespace kestrune
