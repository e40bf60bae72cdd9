#pragma once
// The "Allow" actions of the settings and onboarding windows, run against the application state:
// its permission checker, its once-per-run screen-request flag and its refresh.
namespace kestrune {

class AppState;

class PermissionRequests {
 public:
  PermissionRequests() = delete;

  static void requestScreenRecording(AppState& state);
  static void requestAccessibility(AppState& state);
};

}  // namespace kestrune
