/*
 * Forwards both "Allow" actions to PermissionsGate, giving it a callback that refreshes the
 * application state's permissions afterwards.
 */
#include "kestrune/ui/common/permission_requests.h"

#include "kestrune/app/app_state.h"
#include "kestrune/system/permissions_gate.h"

namespace kestrune {

void PermissionRequests::requestScreenRecording(AppState& state) {
  // Screen recording also passes the state's checker and its once-per-launch request flag.
  PermissionsGate::requestScreenRecording(state.permissionChecker(), state.didRequestScreenThisLaunch(),
                                          [&state] { state.refreshPermissions(); });
}

void PermissionRequests::requestAccessibility(AppState& state) {
  PermissionsGate::requestAccessibility([&state] { state.refreshPermissions(); });
}

}  // namespace kestrune
