#pragma once
// Launch at login as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<application id>.desktop
// (default ~/.config/autostart). A system-wide entry under $XDG_CONFIG_DIRS counts too, and is
// switched off for this user by a Hidden=true entry of the same name. Main thread.
#include <string>

namespace kestrune {

struct LaunchAtLogin {
  // The user's entry file.
  static std::string entryPath();
  // Whether the session will start the host at login.
  static bool isEnabled();
  // Registers (on) or unregisters (off) the running executable; true when the wanted state
  // holds afterwards. Nothing is written when it already holds. A failure writes the file-log
  // line "launch-at-login 切替失敗: " + the reason.
  static bool set(bool on);
};

}  // namespace kestrune
