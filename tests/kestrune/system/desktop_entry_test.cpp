// Desktop entries: the Exec argument for any program path, and reading keys back.
#include "kestrune/system/desktop_entry.h"

#include <gtest/gtest.h>

namespace {

using kestrune::DesktopEntry;

TEST(DesktopEntry, ExecArgumentQuotesAndEscapesEveryPath) {
  struct Case {
    std::string program;
    std::string written;  // as it appears after "Exec="
  };
  const Case cases[] = {
      {"/usr/bin/orvane", R"("/usr/bin/orvane")"},
      {"/opt/My Apps/orvane", R"("/opt/My Apps/orvane")"},
      {"/opt/a;b|c&d>e<f~g*h?i#j(k)l'm", R"("/opt/a;b|c&d>e<f~g*h?i#j(k)l'm")"},
      // Inside quotes $ ` " \ are escaped with a backslash, which the file escapes once more.
      {"/opt/$HOME/orvane", R"("/opt/\\$HOME/orvane")"},
      {"/opt/`id`/orvane", R"("/opt/\\`id\\`/orvane")"},
      {"/opt/a\"b/orvane", R"("/opt/a\\"b/orvane")"},
      {"/opt/a\\b/orvane", R"("/opt/a\\\\b/orvane")"},
      // % starts a field code; a literal one is doubled.
      {"/opt/100%u/orvane", R"("/opt/100%%u/orvane")"},
      {"/opt/a\nb/orvane", R"("/opt/a\nb/orvane")"},
      {"/opt/a\tb/orvane", R"("/opt/a\tb/orvane")"},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopEntry::execArgument(c.program), c.written) << c.program;
}

TEST(DesktopEntry, ParsesTheMainGroupOnly) {
  const DesktopEntry e = DesktopEntry::parse(
      "# comment\n"
      "[Other]\nName=Wrong\n"
      "[Desktop Entry]\n"
      "Name = Orvane \n"
      "Exec=\"/opt/a\\\\\\\\b\"\r\n"
      "Comment=line\\nnext\\sspace\\ttab\\;kept\n"
      "Name=Second\n"
      "no equals sign\n"
      "=no key\n"
      "[Desktop Action x]\nExec=other\n");
  EXPECT_TRUE(e.hasMainGroup());
  EXPECT_EQ(e.value("Name"), "Orvane");  // the first of duplicates
  EXPECT_EQ(e.value("Exec"), "\"/opt/a\\\\b\"");
  EXPECT_EQ(e.value("Comment"), "line\nnext space\ttab\\;kept");
  EXPECT_FALSE(e.value("Missing").has_value());
}

TEST(DesktopEntry, WhetherASessionStartsIt) {
  struct Case {
    std::string text;
    bool autostarts;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Other]\nExec=x\n", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(DesktopEntry::parse(c.text).autostarts(), c.autostarts) << c.text;
}

}  // namespace
