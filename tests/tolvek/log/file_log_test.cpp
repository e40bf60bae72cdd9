#include "tolvek/log/file_log.h"
#include "tolvek/log/tvk_log.h"
#include "support/log_capture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using tolvek::FileLog;

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

class FileLogTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::string path() const { return (dir.path() + "/Kestrune/host.log").toStdString(); }
};

TEST_F(FileLogTest, WritesTimestampCategoryAndMessageCreatingTheDirectory) {
  {
    FileLog log(path());
    ASSERT_TRUE(log.isOpen());
    log.log("host", "remote enabled — 待機開始 (local + cloud)");
    log.waitUntilWritten();
  }
  const auto lines = linesOf(readAll(path()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d \[host\] remote enabled — 待機開始 \(local \+ cloud\))")))
      << lines[0];
}

TEST_F(FileLogTest, FramesAppLinesOnly) {
  {
    FileLog log(path());
    log.log("app", "app 起動");
    log.log("local", "app 起動");
  }
  const auto lines = linesOf(readAll(path()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(12), " [app] ──────── app 起動 ────────");
  EXPECT_EQ(lines[1].substr(12), " [local] app 起動");
}

TEST_F(FileLogTest, AppendsAcrossLaunches) {
  { FileLog(path()).log("host", "first launch"); }
  { FileLog(path()).log("host", "second launch"); }
  const auto lines = linesOf(readAll(path()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("first launch"), std::string::npos);
  EXPECT_NE(lines[1].find("second launch"), std::string::npos);
}

TEST_F(FileLogTest, KeepsCallOrderOfEachThreadAndNeverInterleavesLines) {
  constexpr int kThreads = 4, kLines = 500;
  {
    FileLog log(path());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kLines; ++i) log.log("t" + std::to_string(t), std::to_string(i));
      });
    }
    for (auto& th : threads) th.join();
  }
  std::vector<int> next(kThreads, 0);
  const auto lines = linesOf(readAll(path()));
  ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
  const std::regex shape(R"(\d\d:\d\d:\d\d\.\d\d\d \[t(\d)\] (\d+))");
  for (const auto& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(std::stoi(m[2]), next[t]++);
  }
}

TEST_F(FileLogTest, DropsLinesThatAreNotUtf8) {
  {
    FileLog log(path());
    log.log("host", std::string("bad \xff\xfe bytes"));
    log.log("host", "good");
  }
  const auto lines = linesOf(readAll(path()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("good"), std::string::npos);
}

TEST_F(FileLogTest, UnopenableFileMakesLoggingASilentNoOp) {
  // A directory in place of the file cannot be opened for writing.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path())));
  FileLog log(path());
  EXPECT_FALSE(log.isOpen());
  log.log("host", "dropped");
  log.waitUntilWritten();
}

TEST(FileLogPath, FollowsXdgStateHome) {
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", "/tmp/orvane-state");
  EXPECT_EQ(FileLog::defaultPath(), "/tmp/orvane-state/Kestrune/host.log");
  qunsetenv("XDG_STATE_HOME");
  EXPECT_EQ(FileLog::defaultPath(), (QDir::homePath() + "/.local/state/Kestrune/host.log").toStdString());
  if (!saved.isNull()) qputenv("XDG_STATE_HOME", saved);
}

TEST(TVKLogTest, ReturnsOneStableCategoryPerName) {
  const auto& a = tolvek::TVKLog::logger("host-session");
  const auto& b = tolvek::TVKLog::logger(std::string("host-session"));
  EXPECT_EQ(&a, &b);
  EXPECT_STREQ(a.categoryName(), "host-session");
  EXPECT_NE(&a, &tolvek::TVKLog::logger("capture"));

  testsupport::LogCapture capture;
  qCInfo(a) << "hello";
  EXPECT_TRUE(capture.contains("host-session", "hello"));
}

}  // namespace
