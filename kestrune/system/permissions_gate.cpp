/*
 * X11 versions of the permission actions. There is no prompt and no settings page, so each request
 * only logs, updates the per-run flag, and calls the refresh callback when one is given.
 */
#include "kestrune/system/permissions_gate.h"

#include "kestrune/system/permission_checker.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {

namespace {
const QLoggingCategory& log() { return tolvek::TVKLog::logger("permissions"); }
}  // namespace

bool PermissionsGate::openSettings(std::string_view anchor) {
  qCInfo(log(), "no settings page for %.*s on X11", int(anchor.size()), anchor.data());
  return false;
}

PermissionsGate::ScreenRequest PermissionsGate::requestScreenRecording(
    PermissionChecker& checker, bool& didRequestScreenThisLaunch,
    const std::function<void()>& refreshPermissions) {
  // prompted is the default case. The first refused request of a run sets the flag and only logs.
  // A later refused request calls openSettings, which opens nothing here.
  ScreenRequest outcome = ScreenRequest::prompted;
  if (checker.screenCaptureAccess()) {
    outcome = ScreenRequest::alreadyGranted;
  } else if (didRequestScreenThisLaunch) {
    openSettings(kScreenCaptureAnchor);
    outcome = ScreenRequest::openedSettings;
  } else {
    didRequestScreenThisLaunch = true;
    qCInfo(log(), "screen capture cannot be requested on X11; the display refused it");
  }
  if (refreshPermissions) refreshPermissions();
  return outcome;
}

void PermissionsGate::requestAccessibility(const std::function<void()>& refreshPermissions) {
  if (refreshPermissions) refreshPermissions();
}

}  // namespace kestrune
