/*
 * Builds the AppServices for a running host. Settings are borrowed by pointer and environment
 * reads go to the process environment. The factories create the portable-mode controller, pairing
 * manager, real host session, X11 input chain and display permission checker. The login item and
 * file log use their shared system helpers.
 */
#include "kestrune/app/environment/real_app_services.h"

#include <QtGlobal>

#include "kestrune/app/environment/real_host_session.h"
#include "kestrune/app/environment/x11_input_chain.h"
#include "kestrune/pairing/pairing_manager.h"
#include "kestrune/session/milestone_log.h"
#include "kestrune/system/launch_at_login.h"
#include "kestrune/system/permission_checker.h"
#include "kestrune/system/portable_mode_controller.h"

namespace kestrune {

AppServices makeRealAppServices(QSettings& settings, std::string signalingBaseURL,
                                RealHostEnvironmentOptions hostOptions) {
  AppServices services;
  // Only the address is stored, so this QSettings must outlive every AppState built from these
  // services.
  services.settings = &settings;
  // An unset variable gives nullopt, while a variable set to an empty string still counts as set.
  services.environment = [](const char* name) -> std::optional<QString> {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qEnvironmentVariable(name);
  };
  services.signalingBaseURL = std::move(signalingBaseURL);
  services.makePortable = [] { return std::make_unique<PortableModeController>(); };
  services.makePairing = [](std::string baseURL) {
    return std::make_shared<PairingManager>(std::move(baseURL));
  };
  services.makeSession =
      [hostOptions](std::shared_ptr<PairingManager> pairing) -> std::unique_ptr<SessionControl> {
    return std::make_unique<RealHostSession>(std::move(pairing), hostOptions);
  };
  services.makeInputRouter = &makeX11InputChain;
  services.makePermissionChecker = [] { return PermissionChecker::forDisplay(); };
  services.launchAtLoginEnabled = &LaunchAtLogin::isEnabled;
  services.setLaunchAtLogin = [](bool on) { LaunchAtLogin::set(on); };
  services.fileLog = MilestoneLog::shared();
  return services;
}

}  // namespace kestrune
