#pragma once
// Opens the settings window: created on the first show, hidden (not destroyed) when closed and
// reused, optionally switched to a tab first. Its title keeps the language it was created in.
#include <QPointer>
#include <QWidget>
#include <optional>

#include "kestrune/app/window_openers.h"
#include "kestrune/ui/common/ui_context.h"
#include "kestrune/ui/settings/settings_tab.h"

namespace kestrune {

class SettingsRouter;
class SettingsView;

class SettingsWindowController : public SettingsWindowOpener {
 public:
  static constexpr int kWidth = 720;
  static constexpr int kHeight = 500;

  // `router` defaults to SettingsRouter::shared().
  explicit SettingsWindowController(UiContext context, SettingsRouter* router = nullptr);
  ~SettingsWindowController() override;

  // Selects `select` (before the window exists, so a new window opens on it) and brings the
  // window to the front.
  void show(std::optional<SettingsTab> select);
  // A tab's raw name; a name that names no tab selects nothing.
  void show(std::optional<QString> tab) override;

  QWidget* window() const { return window_; }
  SettingsView* view() const { return view_; }

 private:
  void createWindow();

  UiContext context_;
  SettingsRouter& router_;
  QPointer<QWidget> window_;
  SettingsView* view_ = nullptr;
};

}  // namespace kestrune
