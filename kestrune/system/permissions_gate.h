#pragma once
// The "Allow" actions for the two permissions. On X11 there is neither a system prompt nor a
// settings page for them, so each action ends in a refresh of the polled state; the first/second
// request distinction (`didRequestScreenThisLaunch`, per run) is kept for the interface.
// Main thread only.
#include <functional>
#include <string_view>

namespace kestrune {

class PermissionChecker;

struct PermissionsGate {
  // Anchor of the screen-recording settings page.
  static constexpr std::string_view kScreenCaptureAnchor = "Privacy_ScreenCapture";

  // Opens the system settings page `anchor`. X11 has none: false, nothing opens.
  static bool openSettings(std::string_view anchor);

  enum class ScreenRequest {
    alreadyGranted,  // access held: only refreshed
    openedSettings,  // asked before in this run: the settings page instead of a prompt
    prompted,        // first ask of this run
  };
  // `didRequestScreenThisLaunch` is the application state's flag; `refreshPermissions` re-reads
  // both permissions.
  static ScreenRequest requestScreenRecording(PermissionChecker& checker, bool& didRequestScreenThisLaunch,
                                              const std::function<void()>& refreshPermissions);
  // Nothing to prompt for: the polled state is refreshed at once instead of 2 s later.
  static void requestAccessibility(const std::function<void()>& refreshPermissions);
};

}  // namespace kestrune
