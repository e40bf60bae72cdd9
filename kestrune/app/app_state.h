#pragma once
// The application's state: owns the long-lived components (pairing manager, host session,
// portable mode, input chain), decides at launch whether remote connection is on, polls the two
// permissions and publishes what the tray, settings and onboarding windows show.
//
// Main thread only. Every property notifies only when its value changes.
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "kestrune/app/app_services.h"
#include "kestrune/session/session_status.h"

namespace kestrune {

class AppState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
  Q_PROPERTY(kestrune::SessionStatus sessionStatus READ sessionStatus NOTIFY sessionStatusChanged)
  Q_PROPERTY(bool hasScreenRecording READ hasScreenRecording NOTIFY hasScreenRecordingChanged)
  Q_PROPERTY(bool hasAccessibility READ hasAccessibility NOTIFY hasAccessibilityChanged)
  Q_PROPERTY(bool portableMode READ portableMode NOTIFY portableModeChanged)
  Q_PROPERTY(
      bool portablePendingPermission READ portablePendingPermission NOTIFY portablePendingPermissionChanged)
  Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)

 public:
  static constexpr const char* remoteEnabledKey = "ktn.remoteEnabled";
  static constexpr const char* hasCompletedOnboardingKey = "ktn.hasCompletedOnboarding";
  static constexpr const char* autostartVariable = "KTN_AUTOSTART";
  static constexpr const char* openSettingsVariable = "KTN_OPEN_SETTINGS";
  static constexpr const char* onboardingVariable = "KTN_ONBOARDING";
  static constexpr int permissionPollMs = 2000;
  static constexpr int launchWindowDelayMs = 400;

  // The launch sequence: builds the components, installs the session's hooks, starts the
  // permission poll, writes the start-up line, syncs portable mode, and starts the session when
  // remote connection is on. Windows asked for at launch open 0.4 s later.
  explicit AppState(AppServices services, QObject* parent = nullptr);
  // Does not stop the session explicitly; destroying it tears the peer down.
  ~AppState() override;

  bool enabled() const { return enabled_; }
  SessionStatus sessionStatus() const { return sessionStatus_; }
  bool hasScreenRecording() const { return hasScreenRecording_; }
  bool hasAccessibility() const { return hasAccessibility_; }
  bool portableMode() const { return portableMode_; }
  bool portablePendingPermission() const { return portablePendingPermission_; }
  bool launchAtLogin() const { return launchAtLogin_; }
  // "Stopped", "Waiting (viewer not connected)", ... in the current language.
  QString statusText() const;

  // Flips remote connection, stores it and starts or stops the session.
  Q_INVOKABLE void toggleEnabled();
  // Switches portable mode off the main thread (it may wait for a password); the properties
  // follow when it is done.
  Q_INVOKABLE void togglePortableMode();
  // Registers or unregisters the login item; launchAtLogin is then read back from the system.
  Q_INVOKABLE void setLaunchAtLogin(bool on);
  // Re-reads both permissions (never prompts).
  Q_INVOKABLE void refreshPermissions();

  // Application termination: resets portable mode and removes the virtual display. Runs once,
  // on QCoreApplication::aboutToQuit.
  void prepareForTermination();

  PairingManager& pairing() { return *pairing_; }
  std::shared_ptr<PairingManager> pairingManager() const { return pairing_; }
  PortableModeController& portable() { return *portable_; }
  PermissionChecker& permissionChecker() { return *permissions_; }
  // Set by the interface's screen-recording request: the first request of a run prompts, later
  // ones open the system settings.
  bool& didRequestScreenThisLaunch() { return didRequestScreenThisLaunch_; }

  // Created on first use; they do nothing when no interface provided them.
  SettingsWindowOpener& settingsController();
  OnboardingOpener& onboardingController();
  // For an interface built after the state: used by the first settingsController() /
  // onboardingController() call that follows.
  void setSettingsWindowFactory(std::function<std::unique_ptr<SettingsWindowOpener>(AppState&)> factory);
  void setOnboardingFactory(std::function<std::unique_ptr<OnboardingOpener>(AppState&)> factory);

 signals:
  void enabledChanged(bool enabled);
  void sessionStatusChanged(kestrune::SessionStatus status);
  void hasScreenRecordingChanged(bool granted);
  void hasAccessibilityChanged(bool granted);
  void portableModeChanged(bool on);
  void portablePendingPermissionChanged(bool pending);
  void launchAtLoginChanged(bool on);
  void statusTextChanged(const QString& text);

 private:
  void setEnabled(bool value);
  void setSessionStatus(SessionStatus value);
  void setHasScreenRecording(bool value);
  void setHasAccessibility(bool value);
  void setPortableMode(bool value);
  void setPortablePendingPermission(bool value);
  void setLaunchAtLoginValue(bool value);
  void refreshStatusText();
  bool decideRemoteEnabled() const;

  AppServices services_;
  L10n* l10n_ = nullptr;

  bool enabled_ = false;
  SessionStatus sessionStatus_ = SessionStatus::idle;
  bool hasScreenRecording_ = false;
  bool hasAccessibility_ = false;
  bool portableMode_ = false;
  bool portablePendingPermission_ = false;
  bool launchAtLogin_ = false;
  QString statusText_;

  std::shared_ptr<PairingManager> pairing_;
  std::unique_ptr<SessionControl> session_;
  std::unique_ptr<PortableModeController> portable_;
  std::unique_ptr<PermissionChecker> permissions_;
  std::shared_ptr<InputRouting> inputRouter_;
  QTimer permissionTimer_;
  std::unique_ptr<SettingsWindowOpener> settingsController_;
  std::unique_ptr<OnboardingOpener> onboardingController_;
  bool didRequestScreenThisLaunch_ = false;
  bool terminated_ = false;
  bool portableToggleRunning_ = false;
  struct PortableWorker;
  std::unique_ptr<PortableWorker> portableWorker_;
};

}  // namespace kestrune
