// Update checks against a feed served on 127.0.0.1, with settings in a private file.
#include "kestrune/system/updater.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QSettings>
#include <QTemporaryDir>

#include "kestrune/system/update_relaunch.h"
#include "support/log_capture.h"
#include "tolvek/signaling/fake_http_server.h"
#include "tolvek/signaling/spin.h"

namespace {

using kestrune::UpdateCheckResult;
using kestrune::Updater;
using Outcome = UpdateCheckResult::Outcome;

// Builds a one-item appcast whose enclosure carries the given string as the compared version and
// the fixed "short" as the display version; the item link and enclosure url are the values the
// tests expect back as release notes and download addresses.
QByteArray feedOffering(const char* version) {
  return QByteArray(
             R"(<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
<item><title>Orvane</title><link>https://example.org/notes</link>
<enclosure url="https://example.org/orvane.tar.gz" sparkle:version=")") +
         version + R"(" sparkle:shortVersionString="short"/></item></channel></rss>)";
}

// Members are built in declaration order, so the temporary directory exists before the settings
// file inside it, and the settings exist before the updater that reads them, with 0.1.0 as the
// running version.
class UpdaterTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QSettings settings{dir.filePath("settings.ini"), QSettings::IniFormat};
  Updater updater{settings, "0.1.0"};
  testsupport::FakeHttpServer server;

  // Loopback address on the fake server's own port; the path must stay appcast.xml for the request
  // check in ReportsANewerVersion.
  QString feedAddress() const { return QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server.port()); }

  // Blocks until the check's task completes, running an event loop meanwhile so the fake server
  // can answer.
  UpdateCheckResult check() { return QCoro::waitFor(updater.check()); }
};

// Covers an absent key, empty and blank values, non-http schemes, a bare relative name and a
// scheme with no host; the final check on the server proves that none of them led to a request.
TEST_F(UpdaterTest, NoFeedConfiguredFetchesNothing) {
  const char* unusable[] = {
      nullptr, "", "   ", "file:///etc/passwd", "ftp://127.0.0.1/appcast.xml", "appcast.xml", "http://"};
  for (const char* value : unusable) {
    if (value) {
      settings.setValue(Updater::kFeedKey, value);
    } else {
      settings.remove(Updater::kFeedKey);
    }
    testsupport::LogCapture logs;
    const UpdateCheckResult result = check();
    EXPECT_EQ(result.outcome, Outcome::noFeedConfigured) << (value ? value : "(absent)");
    EXPECT_TRUE(logs.contains("updater", "update check: no feed configured"));
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdaterTest, ReportsANewerVersion) {
  settings.setValue(Updater::kFeedKey, feedAddress());
  server.body = feedOffering("0.2.0");
  const UpdateCheckResult result = check();
  EXPECT_EQ(result.outcome, Outcome::updateAvailable);
  EXPECT_EQ(result.version, "0.2.0");
  EXPECT_EQ(result.displayVersion, "short");
  EXPECT_EQ(result.downloadUrl, "https://example.org/orvane.tar.gz");
  EXPECT_EQ(result.releaseNotesUrl, "https://example.org/notes");
  // Exactly one request: the check fetches the feed once and nothing else.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].startsWith("GET /appcast.xml HTTP/1.1\r\n"))
      << server.requests()[0].toStdString();
}

// 0.1 ties with 0.1.0 and 0.1.0-rc1 is not counted as newer; the offered version is reported even
// when nothing is newer. A channel with no item is also up to date.
TEST_F(UpdaterTest, SameOrOlderVersionsAreUpToDate) {
  settings.setValue(Updater::kFeedKey, feedAddress());
  for (const char* offered : {"0.1.0", "0.1", "0.0.9", "0.1.0-rc1"}) {
    server.body = feedOffering(offered);
    const UpdateCheckResult result = check();
    EXPECT_EQ(result.outcome, Outcome::upToDate) << offered;
    EXPECT_EQ(result.version, offered);
  }
  server.body = "<rss><channel/></rss>";
  EXPECT_EQ(check().outcome, Outcome::upToDate);
}

TEST_F(UpdaterTest, FailuresAreReportedNotMistakenForUpToDate) {
  settings.setValue(Updater::kFeedKey, feedAddress());
  struct Case {
    const char* name;
    int status;
    QByteArray body;
    testsupport::FakeHttpServer::Behaviour behaviour;
    const char* error;  // start of the reported error
  };
  // The too-large body is kMaxFeedBytes plus 1024 spaces. A dropped connection has an empty
  // prefix, so there only the outcome and the log line are checked.
  const Case cases[] = {
      {"not found", 404, "", testsupport::FakeHttpServer::Behaviour::answer, "HTTP 404"},
      {"not a feed", 200, "<html/>", testsupport::FakeHttpServer::Behaviour::answer, "unreadable feed: "},
      {"too large", 200, QByteArray(Updater::kMaxFeedBytes + 1024, ' '),
       testsupport::FakeHttpServer::Behaviour::answer, "the feed is larger than"},
      {"dropped", 200, "", testsupport::FakeHttpServer::Behaviour::dropConnection, ""},
  };
  for (const Case& c : cases) {
    server.status = c.status;
    server.body = c.body;
    server.behaviour = c.behaviour;
    testsupport::LogCapture logs;
    const UpdateCheckResult result = check();
    EXPECT_EQ(result.outcome, Outcome::failed) << c.name;
    // rfind with position 0 returns 0 only when the error starts with the expected prefix.
    EXPECT_EQ(result.error.rfind(c.error, 0), 0u) << c.name << ": " << result.error;
    EXPECT_TRUE(logs.contains("updater", "update check failed: " + result.error)) << c.name;
  }
}

TEST_F(UpdaterTest, CheckForUpdatesAnnouncesTheResult) {
  settings.setValue(Updater::kFeedKey, feedAddress());
  server.body = feedOffering("1.0");
  std::optional<UpdateCheckResult> announced;
  QObject::connect(&updater, &Updater::updateCheckFinished,
                   [&](const UpdateCheckResult& r) { announced = r; });
  // The result comes only through updateCheckFinished, so the test spins the event loop until the
  // slot has stored it; 1.0 is newer than 0.1.0.
  updater.checkForUpdates();
  ASSERT_TRUE(testsupport::spinUntil([&] { return announced.has_value(); }));
  EXPECT_EQ(announced->outcome, Outcome::updateAvailable);
  EXPECT_EQ(announced->version, "1.0");
}

TEST(UpdateRelaunch, GoesFromFalseToTrueOnTheRelaunchAnnouncement) {
  QTemporaryDir dir;
  QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
  Updater updater(settings, "0.1.0");
  // inProgress is read through the class itself, so it is process-wide state; this test needs it
  // false before the announcement.
  EXPECT_FALSE(kestrune::UpdateRelaunch::inProgress());
  updater.updaterWillRelaunchApplication();
  EXPECT_TRUE(kestrune::UpdateRelaunch::inProgress());
}

}  // namespace

int main(int argc, char** argv) {
  // One application object for the whole process, alive until every test has run.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
