#pragma once
// The settings window's selected tab, shared by the sidebar and by whoever opens the window on a
// tab. It outlives the window, so a reopened window shows the tab shown last.
#include <QObject>

#include "kestrune/ui/settings/settings_tab.h"

namespace kestrune {

class SettingsRouter : public QObject {
  Q_OBJECT

 public:
  static SettingsRouter& shared();

  explicit SettingsRouter(QObject* parent = nullptr) : QObject(parent) {}

  SettingsTab selectedTab() const { return selectedTab_; }
  void setSelectedTab(SettingsTab tab);

 signals:
  void selectedTabChanged(kestrune::SettingsTab tab);

 private:
  SettingsTab selectedTab_ = SettingsTab::general;
};

}  // namespace kestrune
