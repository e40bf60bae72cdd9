/*
 * Checks how ComputerName pulls PRETTY_HOSTNAME out of machine-info text, and that the live lookup
 * always yields some name.
 */
#include "kestrune/pairing/computer_name.h"

#include <gtest/gtest.h>

using kestrune::ComputerName;

namespace {

TEST(ComputerNameTest, ReadsThePrettyHostnameOfMachineInfo) {
  struct Case {
    const char* machineInfo;
    std::optional<std::string> expected;
  };
  // The table pins the parsing rules: double or single quotes are stripped, backslash escapes
  // inside double quotes are undone, surrounding spaces and CR are trimmed, and the last
  // assignment wins. Comment lines, empty values, a longer key and empty input all give nullopt.
  const Case cases[] = {
      {"PRETTY_HOSTNAME=\"Ana's Laptop\"\n", "Ana's Laptop"},
      {"CHASSIS=laptop\nPRETTY_HOSTNAME=Studio\nDEPLOYMENT=production\n", "Studio"},
      {"PRETTY_HOSTNAME='Büro \"links\"'", "Büro \"links\""},
      {"PRETTY_HOSTNAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"", "Say \"hi\" \\ $HOME"},
      {"  PRETTY_HOSTNAME=\"Spaced\"  \r\n", "Spaced"},
      {"PRETTY_HOSTNAME=First\nPRETTY_HOSTNAME=Second\n", "Second"},
      {"# PRETTY_HOSTNAME=Commented\nCHASSIS=desktop\n", std::nullopt},
      {"PRETTY_HOSTNAME=\"\"\n", std::nullopt},
      {"PRETTY_HOSTNAME=\n", std::nullopt},
      {"XPRETTY_HOSTNAME=Other\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputerName::prettyHostname(c.machineInfo), c.expected) << c.machineInfo;
  }
}

TEST(ComputerNameTest, CurrentNameIsNeverEmpty) { EXPECT_FALSE(ComputerName::current().empty()); }

}  // namespace
