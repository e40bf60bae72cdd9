#pragma once
// The host's graphical interface in one object: the tray icon with its panel (or, without a
// system tray, the panel as a small window), and the settings and onboarding windows, which it
// hands to the application state as the windows it opens. Create it on the main thread right
// after the AppState (before the event loop runs, so the state's launch-time windows are ours)
// and keep it for the life of the application; the state must outlive it.
#include <QColor>
#include <QObject>
#include <functional>

#include "kestrune/ui/common/ui_context.h"
#include "kestrune/ui/panel/menu_bar_label.h"

class QSettings;
class QSystemTrayIcon;

namespace kestrune {

class TrayPanel;

class TrayFrontEnd : public QObject {
  Q_OBJECT

 public:
  // The application's wiring: L10n::shared() and the application's default QSettings.
  explicit TrayFrontEnd(AppState& state, QObject* parent = nullptr);
  // `forceWindow` shows the panel as a window even where a system tray exists.
  TrayFrontEnd(UiContext context, bool forceWindow, QObject* parent = nullptr);
  ~TrayFrontEnd() override;

  bool hasTray() const { return tray_ != nullptr; }
  TrayPanel& panel() const { return *panel_; }
  QSystemTrayIcon* trayIcon() const { return tray_; }
  MenuBarLabel::Look look() const;

  // Tint of the monochrome host icon: tray areas are dark on most desktops.
  static QColor trayTint();

 private:
  void updateIcon();
  void checkForUpdates();
  static void showAbout(const UiContext& context);

  UiContext context_;
  TrayPanel* panel_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  bool updateNoticeConnected_ = false;
};

}  // namespace kestrune
