// Consent and endpoint decide whether a diagnostic payload ever becomes a request.
#include "kestrune/system/diagnostics.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkRequest>
#include <QSettings>
#include <QTemporaryDir>

#include "tolvek/signaling/fake_http_server.h"
#include "tolvek/signaling/spin.h"

namespace {

using kestrune::Diagnostics;

// Records each request and body that the poster callback receives.
struct Posted {
  QNetworkRequest request;
  QByteArray body;
};

class DiagnosticsTest : public ::testing::Test {
 protected:
  // Member order matters here. The directory, the settings and the posted list are built before
  // diagnostics, which uses the settings and whose callback appends to posted.
  QTemporaryDir dir;
  QSettings settings{dir.filePath("settings.ini"), QSettings::IniFormat};
  std::vector<Posted> posted;
  Diagnostics diagnostics{settings, dir.filePath("crashes").toStdString(),
                          [this](const QNetworkRequest& r, const QByteArray& b) {
                            posted.push_back({r, b});
                          }};

  // Creates the crash directory if needed and writes a report file there. The file is closed when
  // f goes out of scope.
  void writeReport(const QString& name, const QByteArray& text) {
    QDir().mkpath(dir.filePath("crashes"));
    QFile f(dir.filePath("crashes/" + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
};

// A consent key that was never written counts as consent. Only an explicit false turns diagnostics
// off.
TEST_F(DiagnosticsTest, ConsentCountsAsGrantedUntilSwitchedOff) {
  EXPECT_TRUE(diagnostics.isEnabled());
  settings.setValue(Diagnostics::kConsentKey, false);
  EXPECT_FALSE(diagnostics.isEnabled());
  settings.setValue(Diagnostics::kConsentKey, true);
  EXPECT_TRUE(diagnostics.isEnabled());
}

TEST_F(DiagnosticsTest, NoRequestIsBuiltWithoutConsentAndEndpoint) {
  struct Case {
    std::optional<bool> consent;  // nothing: never written
    std::optional<QString> endpoint;
    bool sent;
  };
  // Payloads are sent only when consent is not false and the endpoint is an absolute http or https
  // URL. An empty value, a file or ftp URL, or a relative path builds no request.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},
      {true, std::nullopt, false},
      {false, std::nullopt, false},
      {false, "https://diagnostics.invalid/report", false},
      {true, "", false},
      {true, "file:///tmp/report", false},
      {true, "ftp://diagnostics.invalid/report", false},
      {true, "report", false},
      {std::nullopt, "https://diagnostics.invalid/report", true},
      {true, "https://diagnostics.invalid/report", true},
      {true, "http://127.0.0.1:9/report", true},
  };
  // Each payload becomes its own request, so a sending case must post exactly two.
  const std::vector<QByteArray> payloads = {R"({"n":1})", R"({"n":2})"};
  for (const Case& c : cases) {
    // Clearing the settings removes both keys, so each case starts from keys that were never
    // written.
    settings.clear();
    if (c.consent) settings.setValue(Diagnostics::kConsentKey, *c.consent);
    if (c.endpoint) settings.setValue(Diagnostics::kEndpointKey, *c.endpoint);
    posted.clear();
    diagnostics.didReceive(payloads);
    const std::string what = "consent " + (c.consent ? std::to_string(*c.consent) : std::string("absent")) +
                             ", endpoint " + (c.endpoint ? c.endpoint->toStdString() : std::string("absent"));
    ASSERT_EQ(posted.size(), c.sent ? 2u : 0u) << what;
    for (size_t i = 0; i < posted.size(); ++i) {
      // c.endpoint is only dereferenced when something was posted, and that happens only in cases
      // that set an endpoint.
      EXPECT_EQ(posted[i].request.url(), QUrl(*c.endpoint)) << what;
      EXPECT_EQ(posted[i].request.header(QNetworkRequest::ContentTypeHeader).toString(), "application/json");
      EXPECT_EQ(posted[i].request.transferTimeout(), 60000);
      EXPECT_EQ(posted[i].body, payloads[i]);
    }
  }
}

// Reports with final names go out; the .tmp file and the unrelated text file are left alone. The
// report written second goes first, so the order follows the names and not the write order.
TEST_F(DiagnosticsTest, EachReportIsDeliveredOnceAndKept) {
  writeReport("crash-200-2.json", R"({"second":true})");
  writeReport("crash-100-1.json", R"({"first":true})");
  writeReport("crash-300-3.json.tmp", "{\"unfini");  // a crash while writing: never complete
  writeReport("notes.txt", "not a report");
  settings.setValue(Diagnostics::kEndpointKey, "https://diagnostics.invalid/report");

  EXPECT_EQ(diagnostics.deliverPendingReports(), 2u);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].body, R"({"first":true})");
  EXPECT_EQ(posted[1].body, R"({"second":true})");
  // A delivered report is moved into the delivered subdirectory rather than deleted, which keeps
  // it out of later runs.
  EXPECT_TRUE(QFile::exists(dir.filePath("crashes/delivered/crash-100-1.json")));
  EXPECT_TRUE(QFile::exists(dir.filePath("crashes/delivered/crash-200-2.json")));
  EXPECT_TRUE(QFile::exists(dir.filePath("crashes/crash-300-3.json.tmp")));

  // Nothing is sent twice, because sent reports no longer sit in the pending directory.
  EXPECT_EQ(diagnostics.deliverPendingReports(), 0u);
  EXPECT_EQ(posted.size(), 2u);
}

// Without consent a report is still taken out of the queue (as if delivered and dropped), so
// switching consent on later does not send old crashes.
TEST_F(DiagnosticsTest, WithoutConsentReportsAreDroppedNotQueued) {
  writeReport("crash-100-1.json", R"({"first":true})");
  settings.setValue(Diagnostics::kEndpointKey, "https://diagnostics.invalid/report");
  settings.setValue(Diagnostics::kConsentKey, false);
  // The returned count includes reports dropped without consent, even though nothing was posted.
  EXPECT_EQ(diagnostics.deliverPendingReports(), 1u);
  settings.setValue(Diagnostics::kConsentKey, true);
  EXPECT_EQ(diagnostics.deliverPendingReports(), 0u);
  EXPECT_TRUE(posted.empty());
  EXPECT_TRUE(QFile::exists(dir.filePath("crashes/delivered/crash-100-1.json")));
}

// The network poster: a JSON POST to the endpoint, and nothing for a delivery without consent
// (the later, consented one is the only request the server ever sees).
TEST(DiagnosticsUpload, PostsJsonToTheEndpointOnlyWithConsent) {
  // No poster is passed here, so requests go over the network to the local fake server.
  QTemporaryDir dir;
  QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
  testsupport::FakeHttpServer server;
  settings.setValue(Diagnostics::kEndpointKey,
                    QStringLiteral("http://127.0.0.1:%1/report").arg(server.port()));
  Diagnostics diagnostics(settings, dir.filePath("crashes").toStdString());

  settings.setValue(Diagnostics::kConsentKey, false);
  diagnostics.didReceive({R"({"sent":false})"});
  settings.setValue(Diagnostics::kConsentKey, true);
  diagnostics.didReceive({R"({"sent":true})"});

  // The wait ends at the first request. The next line then checks that the request made without
  // consent never arrived.
  ASSERT_TRUE(testsupport::spinUntil([&] { return !server.requests().empty(); }));
  ASSERT_EQ(server.requests().size(), 1u);
  const QByteArray request = server.requests()[0];
  EXPECT_TRUE(request.startsWith("POST /report HTTP/1.1\r\n")) << request.toStdString();
  // The header is matched on lowercased text, so its capitalisation does not matter.
  EXPECT_NE(request.toLower().indexOf("content-type: application/json\r\n"), -1) << request.toStdString();
  // The body must follow the blank line that ends the headers, byte for byte.
  EXPECT_TRUE(request.endsWith("\r\n\r\n{\"sent\":true}")) << request.toStdString();
}

TEST(DiagnosticsPaths, CrashesLiveUnderTheStateHome) {
  // The variable is saved so it can be restored at the end and not leak into other tests.
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", "/var/tmp/state");
  EXPECT_EQ(Diagnostics::defaultCrashDirectory(), "/var/tmp/state/Kestrune/crashes");
  // A relative XDG_STATE_HOME is ignored and the default under the home directory applies, as the
  // XDG base directory rules require.
  qputenv("XDG_STATE_HOME", "relative/ignored");
  EXPECT_EQ(Diagnostics::defaultCrashDirectory(),
            QDir::homePath().toStdString() + "/.local/state/Kestrune/crashes");
  if (saved.isNull()) {
    qunsetenv("XDG_STATE_HOME");
  } else {
    qputenv("XDG_STATE_HOME", saved);
  }
}

}  // namespace

// The application object must exist before any test runs, because the upload test's request
// completes while spinUntil processes events.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
