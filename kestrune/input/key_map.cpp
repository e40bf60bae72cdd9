/*
 * Looks a viewer's key name up in a fixed table of names and X keysyms.
 */
#include "kestrune/input/key_map.h"

#include <array>
#include <utility>

namespace kestrune {

namespace {
// X keysyms (keysymdef.h): BackSpace, Return, Escape, Tab, space, Delete, Home, End, arrows.
constexpr std::array<std::pair<std::string_view, uint16_t>, 19> kKeys{{
    {"Backspace", 0xff08}, {"Enter", 0xff0d},      {"Return", 0xff0d}, {"Escape", 0xff1b},
    {"Esc", 0xff1b},       {"Tab", 0xff09},        {"Space", 0x0020},  {" ", 0x0020},
    {"Delete", 0xffff},    {"Home", 0xff50},       {"End", 0xff57},    {"ArrowUp", 0xff52},
    {"Up", 0xff52},        {"ArrowDown", 0xff54},  {"Down", 0xff54},   {"ArrowLeft", 0xff51},
    {"Left", 0xff51},      {"ArrowRight", 0xff53}, {"Right", 0xff53},
}};
}  // namespace

std::optional<uint16_t> KeyMap::virtualKey(std::string_view name) {
  // Linear scan with exact comparison, so "enter" finds nothing; aliases such as "Enter" and
  // "Return" are separate rows with the same keysym.
  for (const auto& [keyName, keysym] : kKeys) {
    if (keyName == name) return keysym;
  }
  return std::nullopt;
}

}  // namespace kestrune
