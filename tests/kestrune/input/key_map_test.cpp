/*
 * Checks that virtualKey maps each listed key name, including aliases such as Esc and Up, to its
 * keysym and returns nothing for anything else; matching is exact in case and whitespace, so
 * "enter", "RETURN", blank and space-padded names all fail.
 */
#include "kestrune/input/key_map.h"

#include <gtest/gtest.h>

using kestrune::KeyMap::virtualKey;

TEST(KeyMap, EveryListedNameAndNothingElse) {
  struct Case {
    const char* name;
    std::optional<uint16_t> keysym;
  } cases[] = {
      {"Backspace", 0xff08},
      {"Enter", 0xff0d},
      {"Return", 0xff0d},
      {"Escape", 0xff1b},
      {"Esc", 0xff1b},
      {"Tab", 0xff09},
      {"Space", 0x20},
      {" ", 0x20},
      {"Delete", 0xffff},
      {"Home", 0xff50},
      {"End", 0xff57},
      {"ArrowUp", 0xff52},
      {"Up", 0xff52},
      {"ArrowDown", 0xff54},
      {"Down", 0xff54},
      {"ArrowLeft", 0xff51},
      {"Left", 0xff51},
      {"ArrowRight", 0xff53},
      {"Right", 0xff53},
      {"enter", std::nullopt},
      {"RETURN", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"Copy", std::nullopt},
      {"SpaceNext", std::nullopt},
      {"Backspace ", std::nullopt},
  };
  // The name is printed in quotes so failures for blank or padded names stay readable.
  for (const Case& c : cases) EXPECT_EQ(virtualKey(c.name), c.keysym) << '"' << c.name << '"';
}
