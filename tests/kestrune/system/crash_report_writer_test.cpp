// Crash reports of a process that really dies: one complete JSON report per crash, written
// from the signal handler, and the signal still ends the process as it would have.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <csignal>
#include <nlohmann/json.hpp>
#include <regex>

#include "kestrune/system/diagnostics.h"

namespace {

// Describes one way for the helper to die and what its report must then say.
struct Case {
  const char* how;
  int signal;
  const char* signalName;
  const char* faultAddress;  // nullptr: none reported
};

// For segv the helper writes through a pointer to address 8, so the report must name 0x8. An empty
// faultAddress means a fault address is expected but its value goes unchecked.
const Case kCases[] = {
    {"segv", SIGSEGV, "SIGSEGV", "0x8"},
    {"abort", SIGABRT, "SIGABRT", nullptr},
    {"fpe", SIGFPE, "SIGFPE", nullptr},    // raised, not a fault: si_addr means nothing
    {"overflow", SIGSEGV, "SIGSEGV", ""},  // handled on the alternate stack; any address
};

class CrashReportTest : public ::testing::TestWithParam<Case> {};

TEST_P(CrashReportTest, WritesOneCompleteReportAndStillDies) {
  const Case& c = GetParam();
  QTemporaryDir dir;
  // The nested directories do not exist yet in the fresh temporary directory, so the handler
  // installation has to create them.
  const QString crashes = dir.filePath("state/Kestrune/crashes");

  QProcess helper;
  helper.start(ORVANE_CRASH_HELPER, {crashes, c.how});
  ASSERT_TRUE(helper.waitForStarted(20000));
  // The pid is read while the helper still runs, because the report must carry the helper's own
  // pid.
  const qint64 pid = helper.processId();
  ASSERT_TRUE(helper.waitForFinished(60000));
  // The helper must end by the signal, not exit normally. After writing the report, the handler
  // has to let the signal take its default action.
  EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(helper.exitCode(), c.signal);  // the signal that ended it

  const QStringList files = QDir(crashes).entryList(QDir::Files);
  // Exactly one file means no leftover temporary file and no second report for the same crash.
  ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
  const QString name = files.first();
  EXPECT_TRUE(std::regex_match(name.toStdString(), std::regex(R"(crash-\d+-\d+\.json)")))
      << name.toStdString();

  QFile file(QDir(crashes).filePath(name));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  // Parsing runs without exceptions. A report that was cut short or malformed comes back
  // discarded.
  const auto report = nlohmann::json::parse(text.toStdString(), nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << text.toStdString();

  EXPECT_EQ(report.at("type"), "crash");
  EXPECT_EQ(report.at("signal"), c.signal);
  EXPECT_EQ(report.at("signalName"), c.signalName);
  // The version passed by the helper contains a quote and a backslash, so the handler must escape
  // both for the JSON to parse back unchanged.
  EXPECT_EQ(report.at("version"), "9.9.9 \"test\"\\build");
  EXPECT_EQ(report.at("pid").get<qint64>(), pid);
  if (c.faultAddress == nullptr) {
    EXPECT_FALSE(report.contains("faultAddress"));
  } else if (*c.faultAddress) {
    EXPECT_EQ(report.at("faultAddress"), c.faultAddress);
  }
  // At least one frame is required, and every frame must be a bare lowercase hex address.
  ASSERT_FALSE(report.at("frames").empty());
  for (const auto& frame : report.at("frames")) {
    EXPECT_TRUE(std::regex_match(frame.get<std::string>(), std::regex("0x[0-9a-f]+")));
  }
  bool helperMapped = false;
  // The list of mapped modules must include the helper binary itself.
  for (const auto& module : report.at("modules")) {
    helperMapped = helperMapped || module.get<std::string>().find("crash_helper") != std::string::npos;
  }
  EXPECT_TRUE(helperMapped) << report.at("modules").dump();

  // At the next start the report is handed over once, byte for byte.
  QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
  settings.setValue(kestrune::Diagnostics::kEndpointKey, "https://diagnostics.invalid/report");
  std::vector<QByteArray> posted;
  // The poster callback replaces the network, so each delivered body is captured as it would have
  // been sent.
  kestrune::Diagnostics diagnostics(
      settings, crashes.toStdString(),
      [&](const QNetworkRequest&, const QByteArray& body) { posted.push_back(body); });
  // The first call sends the report once, with the exact bytes on disk. The second call finds
  // nothing left to send.
  EXPECT_EQ(diagnostics.deliverPendingReports(), 1u);
  EXPECT_EQ(posted, std::vector<QByteArray>{text});
  EXPECT_EQ(diagnostics.deliverPendingReports(), 0u);
  EXPECT_EQ(posted.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashReportTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.how); });

TEST(CrashReportWriter, RefusesADirectoryItCannotMake) {
  QTemporaryDir dir;
  // A plain file named "file" blocks the crash directory below it, which cannot then be created.
  QFile blocker(dir.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
  kestrune::Diagnostics diagnostics(settings, dir.filePath("file/crashes").toStdString());
  EXPECT_FALSE(diagnostics.installCrashHandlers("1.0"));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
