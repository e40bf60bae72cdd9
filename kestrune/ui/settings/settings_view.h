#pragma once
// The settings window's content: the sidebar on the left and, on the right, the selected tab's
// title, subtitle and cards in a scrolling pane. Rebuilt after every change of the tab, the
// language, the application state or the pairing record.
#include <QWidget>

#include "kestrune/ui/common/ui_context.h"
#include "kestrune/ui/settings/settings_tab.h"

class QHBoxLayout;
class QScrollArea;

namespace kestrune {

class SettingsRouter;
class SettingsSidebar;

class SettingsView : public QWidget {
  Q_OBJECT

 public:
  SettingsView(UiContext context, SettingsRouter& router, QWidget* parent = nullptr);

  SettingsSidebar* sidebar() const { return sidebar_; }
  QScrollArea* pane() const { return pane_; }
  // The tab whose content is shown now.
  SettingsTab shownTab() const { return shownTab_; }

  // Builds everything now; changes otherwise rebuild on the next event-loop turn.
  void render();

 private:
  void scheduleRender();

  UiContext context_;
  SettingsRouter& router_;
  QHBoxLayout* split_;
  SettingsSidebar* sidebar_ = nullptr;
  QScrollArea* pane_;
  SettingsTab shownTab_ = SettingsTab::general;
  bool renderScheduled_ = false;
};

}  // namespace kestrune
