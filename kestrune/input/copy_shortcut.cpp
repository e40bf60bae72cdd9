#include "kestrune/input/copy_shortcut.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace kestrune {

namespace {
// Window classes (lower case) of terminals that copy on Control-Shift-C.
constexpr std::array<std::string_view, 30> kShiftCopyTerminals{
    "gnome-terminal",
    "gnome-terminal-server",
    "org.gnome.terminal",
    "org.gnome.console",
    "kgx",
    "org.gnome.ptyxis",
    "ptyxis",
    "konsole",
    "org.kde.konsole",
    "yakuake",
    "xfce4-terminal",
    "mate-terminal",
    "lxterminal",
    "qterminal",
    "terminator",
    "tilix",
    "com.gexperts.tilix",
    "alacritty",
    "kitty",
    "wezterm",
    "org.wezfurlong.wezterm",
    "foot",
    "st",
    "st-256color",
    "sakura",
    "guake",
    "tilda",
    "terminology",
    "deepin-terminal",
    "cool-retro-term",
};
// Terminals without a copy key: Control-Shift-C still sends the program an interrupt.
constexpr std::array<std::string_view, 7> kSelectOnlyTerminals{
    "xterm", "uxterm", "rxvt", "urxvt", "rxvt-unicode", "aterm", "eterm",
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char ch) { return std::tolower(ch); });
  return out;
}

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace

CopyShortcut copyShortcutForWindowClass(std::string_view instance, std::string_view className) {
  for (const std::string& name : {lower(instance), lower(className)}) {
    if (name.empty()) continue;
    if (listed(kSelectOnlyTerminals, name)) return CopyShortcut::none;
    if (listed(kShiftCopyTerminals, name)) return CopyShortcut::controlShiftC;
  }
  // Terminals not listed by name usually say so in their class.
  for (const std::string& name : {lower(instance), lower(className)}) {
    if (name.find("term") != std::string::npos) return CopyShortcut::controlShiftC;
  }
  return CopyShortcut::controlC;
}

}  // namespace kestrune
