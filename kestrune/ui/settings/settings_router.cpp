/*
 * Keeps the settings window's selected tab in one process-wide instance and announces each real
 * change of it.
 */
#include "kestrune/ui/settings/settings_router.h"

namespace kestrune {

SettingsRouter& SettingsRouter::shared() {
  static SettingsRouter instance;
  return instance;
}

void SettingsRouter::setSelectedTab(SettingsTab tab) {
  // Selecting the tab already selected emits nothing, so listeners rebuild only on a real change.
  if (tab == selectedTab_) return;
  selectedTab_ = tab;
  emit selectedTabChanged(tab);
}

}  // namespace kestrune
