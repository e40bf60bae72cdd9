// Launch at login over the XDG autostart folders of a private configuration home.
#include "kestrune/system/launch_at_login.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "kestrune/system/desktop_entry.h"
#include "support/scoped_env.h"
#include "tolvek/log/file_log.h"

namespace {

using kestrune::DesktopEntry;
using kestrune::LaunchAtLogin;

std::string readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

// Parent folders are created first, so a test can seed an entry inside autostart folders that do
// not yet exist in the fresh temporary directory.
void writeFile(const QString& path, const std::string& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // ASSERT_TRUE inside a void helper only returns from this helper on failure; the calling test
  // keeps running.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text.data(), qint64(text.size()));
}

// Returns everything the shared file log holds so far; callers take its size before an action and
// cut off that prefix afterwards to keep only the added lines.
std::string fileLogText() {
  tolvek::FileLog::shared().waitUntilWritten();
  std::ifstream in(tolvek::FileLog::shared().path(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LaunchAtLoginTest : public ::testing::Test {
 protected:
  // Fixture members are built in declaration order, so dir exists before the two environment
  // overrides below take paths inside it.
  QTemporaryDir dir;
  testsupport::ScopedEnv configHome{"XDG_CONFIG_HOME", dir.filePath("config").toStdString()};
  // The system-wide folder is redirected too, so an entry installed on the test machine cannot
  // make isEnabled report true.
  testsupport::ScopedEnv configDirs{"XDG_CONFIG_DIRS", dir.filePath("xdg").toStdString()};
  // The tests expect set(true) to write here; systemEntry below is the all-users copy that only
  // the system-wide test seeds.
  const QString userEntry = dir.filePath("config/autostart/app.orvane.Orvane.desktop");
  const QString systemEntry = dir.filePath("xdg/autostart/app.orvane.Orvane.desktop");
};

TEST_F(LaunchAtLoginTest, WritesReadsBackAndRemovesTheEntry) {
  EXPECT_EQ(LaunchAtLogin::entryPath(), userEntry.toStdString());
  EXPECT_FALSE(LaunchAtLogin::isEnabled());

  ASSERT_TRUE(LaunchAtLogin::set(true));
  EXPECT_TRUE(LaunchAtLogin::isEnabled());
  const DesktopEntry entry = DesktopEntry::parse(readFile(userEntry));
  EXPECT_TRUE(entry.autostarts());
  EXPECT_EQ(entry.value("Type"), "Application");
  // The Exec value names exactly this program, quoted.
  EXPECT_EQ(entry.value("Exec"), "\"" + QCoreApplication::applicationFilePath().toStdString() + "\"");

  ASSERT_TRUE(LaunchAtLogin::set(false));
  EXPECT_FALSE(QFile::exists(userEntry));
  EXPECT_FALSE(LaunchAtLogin::isEnabled());
  EXPECT_TRUE(LaunchAtLogin::set(false));  // already off
}

TEST_F(LaunchAtLoginTest, SwitchingOnWhenAlreadyOnLeavesTheEntryAlone) {
  // The Exec value points elsewhere on purpose: set(true) must keep an entry that already
  // autostarts rather than rewrite it.
  writeFile(userEntry, "[Desktop Entry]\nType=Application\nExec=/somewhere/else\n");
  EXPECT_TRUE(LaunchAtLogin::isEnabled());
  EXPECT_TRUE(LaunchAtLogin::set(true));
  EXPECT_EQ(DesktopEntry::parse(readFile(userEntry)).value("Exec"), "/somewhere/else");
}

TEST_F(LaunchAtLoginTest, AHiddenUserEntryCountsAsOffAndIsReplaced) {
  // An entry holding only Hidden=true reads as off; after set(true) the Hidden key must be gone
  // from the rewritten file.
  writeFile(userEntry, "[Desktop Entry]\nHidden=true\n");
  EXPECT_FALSE(LaunchAtLogin::isEnabled());
  ASSERT_TRUE(LaunchAtLogin::set(true));
  EXPECT_TRUE(LaunchAtLogin::isEnabled());
  EXPECT_FALSE(DesktopEntry::parse(readFile(userEntry)).value("Hidden").has_value());
}

// An entry installed for every user is switched off for this one by a hidden entry.
TEST_F(LaunchAtLoginTest, SystemWideEntryIsHiddenForThisUser) {
  // With no user entry, the system entry alone makes it enabled; switching off writes a user entry
  // with Hidden=true and leaves the system file in place.
  writeFile(systemEntry, "[Desktop Entry]\nType=Application\nExec=/usr/bin/orvane\n");
  EXPECT_TRUE(LaunchAtLogin::isEnabled());
  ASSERT_TRUE(LaunchAtLogin::set(false));
  EXPECT_FALSE(LaunchAtLogin::isEnabled());
  EXPECT_EQ(DesktopEntry::parse(readFile(userEntry)).value("Hidden"), "true");
  EXPECT_TRUE(QFile::exists(systemEntry));

  ASSERT_TRUE(LaunchAtLogin::set(true));
  EXPECT_TRUE(LaunchAtLogin::isEnabled());
}

TEST_F(LaunchAtLoginTest, AFailedChangeIsLoggedAndReportedAsFalse) {
  // Each case fills exactly one of the two paths; the empty one is skipped by the isEmpty checks
  // below.
  struct Case {
    const char* name;
    QString fileInTheWay;    // a regular file here, or else
    QString folderInTheWay;  // a folder here
  };
  const Case cases[] = {
      {"the autostart folder is a file", dir.filePath("config/autostart"), {}},
      {"the entry is a folder", {}, userEntry},
  };
  for (const Case& c : cases) {
    // Removing the whole config folder each round drops whatever the previous case put in the way.
    QDir(dir.filePath("config")).removeRecursively();
    if (!c.fileInTheWay.isEmpty()) writeFile(c.fileInTheWay, "in the way");
    if (!c.folderInTheWay.isEmpty()) QDir().mkpath(c.folderInTheWay);
    const size_t before = fileLogText().size();
    EXPECT_FALSE(LaunchAtLogin::set(true)) << c.name;
    EXPECT_FALSE(LaunchAtLogin::isEnabled()) << c.name;
    const std::string added = fileLogText().substr(before);
    // Only the fixed prefix of the failure line is matched, anywhere in the added text; what
    // follows the colon is not checked.
    EXPECT_NE(added.find("[app] ──────── launch-at-login 切替失敗: "), std::string::npos)
        << c.name << ": " << added;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The file log goes to a private folder; it is opened on first use.
  QTemporaryDir state;
  // Set before anything writes to the file log, so the log opens inside state, which lives until
  // main returns.
  qputenv("XDG_STATE_HOME", state.path().toUtf8());
  // Created before the tests run, as the first test compares against
  // QCoreApplication::applicationFilePath().
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
