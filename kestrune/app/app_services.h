#pragma once
// Everything AppState builds or asks outside itself, so that its launch decisions can run
// against fakes. realAppServices() (real_app_services.h) fills it with the host's components.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace kestrune {

class AppState;
class InputRouting;
class L10n;
class MilestoneLog;
class OnboardingOpener;
class PairingManager;
class PermissionChecker;
class PortableModeController;
class SessionControl;
class SettingsWindowOpener;

struct AppServices {
  // The persisted preferences ("ktn.*"); must outlive the AppState.
  QSettings* settings = nullptr;
  // One process-environment variable; nothing when it is not set. Read only at launch.
  std::function<std::optional<QString>(const char* name)> environment;
  // Status texts; must outlive the AppState. Null means L10n::shared().
  L10n* l10n = nullptr;

  // The relay base URL the pairing record is made with.
  std::string signalingBaseURL;
  std::function<std::unique_ptr<PortableModeController>()> makePortable;
  std::function<std::shared_ptr<PairingManager>(std::string signalingBaseURL)> makePairing;
  std::function<std::unique_ptr<SessionControl>(std::shared_ptr<PairingManager>)> makeSession;
  // The input chain (injector shared by clipboard bridge and router); returns the router.
  std::function<std::shared_ptr<InputRouting>()> makeInputRouter;

  std::function<std::unique_ptr<PermissionChecker>()> makePermissionChecker;
  // The login item: whether it is enabled, and switching it (read back afterwards).
  std::function<bool()> launchAtLoginEnabled;
  std::function<void(bool on)> setLaunchAtLogin;

  std::shared_ptr<MilestoneLog> fileLog;

  // Windows, created on first use; empty means "no window" (headless).
  std::function<std::unique_ptr<SettingsWindowOpener>(AppState&)> makeSettingsWindow;
  std::function<std::unique_ptr<OnboardingOpener>(AppState&)> makeOnboarding;
};

}  // namespace kestrune
