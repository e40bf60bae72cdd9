/*
 * Checks FileLog by reading back the file it writes: each test logs into a new temporary
 * directory, lets the FileLog be destroyed or waits until it is written, so every queued line is
 * on disk, then checks line format, per-thread order, UTF-8 filtering, permissions and rotation.
 * The final tests check defaultPath() against XDG_STATE_HOME and that TVKLog returns one logging
 * category per name.
 */
#include "tolvek/log/file_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/log_capture.h"
#include "tolvek/log/tvk_log.h"

using tolvek::FileLog;

namespace {

// Binary mode keeps UTF-8 bytes unchanged; a missing file reads as an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// getline drops each newline, so "a\nb\n" gives {"a", "b"} with no empty last entry.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

class FileLogTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // The Kestrune subdirectory does not exist yet, so FileLog must create it.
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
      lines[0],
      std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d \[host\] remote enabled — 待機開始 \(local \+ cloud\))")))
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
  // substr(12) skips the "HH:MM:SS.mmm" timestamp; only the app category is framed with rule
  // characters, even when another category logs the same text.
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
  // 4 threads × 500 lines = 2000 lines; each line must match the whole pattern (nothing mixed in),
  // and each thread's numbers must run 0, 1, 2… in call order.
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
    // \xff and \xfe never occur in UTF-8, so the whole line is dropped, and the next line must
    // still be written.
    log.log("host", std::string("bad \xff\xfe bytes"));
    log.log("host", "good");
  }
  const auto lines = linesOf(readAll(path()));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("good"), std::string::npos);
}

mode_t modeOf(const std::string& path) {
  struct stat status {};
  // Only the permission bits are compared; a failed stat yields 0, which fails every check.
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

// The log tells when the user shared the desktop and with whom: nobody else may read it.
TEST_F(FileLogTest, FileAndTheFolderItCreatesAreTheUsersAlone) {
  // Under umask 022 a default open gives 0644 files and 0755 folders, so 0600 and 0700 show that
  // FileLog sets the modes itself.
  const mode_t savedMask = ::umask(022);
  {
    FileLog log(path());
    log.log("host", "private");
  }
  ::umask(savedMask);
  EXPECT_EQ(modeOf(path()), 0600u);
  EXPECT_EQ(modeOf((dir.path() + "/Kestrune").toStdString()), 0700u);

  // Left readable by an earlier version: private again from the next start.
  ASSERT_EQ(::chmod(path().c_str(), 0644), 0);
  { FileLog log(path()); }
  // Opening alone, without logging a line, already makes the file private again.
  EXPECT_EQ(modeOf(path()), 0600u);
}

TEST_F(FileLogTest, RotatesAtItsSizeKeepingTheNewestLinesInOrder) {
  constexpr size_t kMax = 300;
  constexpr int kLines = 100;
  {
    FileLog log(path(), FileLog::Rotation{.maxBytes = kMax, .keep = 2});
    for (int i = 0; i < kLines; ++i) log.log("host", "line " + std::to_string(i));
  }
  // Listed oldest first, so the numbers gathered across the files should rise by one.
  const std::vector<std::string> files = {path() + ".2", path() + ".1", path()};
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path() + ".3")));
  std::vector<int> numbers;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string text = readAll(file);
    EXPECT_FALSE(text.empty());
    EXPECT_LE(text.size(), kMax);
    EXPECT_EQ(modeOf(file), 0600u);
    for (const std::string& line : linesOf(text))
      numbers.push_back(std::stoi(line.substr(line.rfind(' ') + 1)));
  }
  // The oldest lines are gone; what is kept runs without a gap up to the last line.
  ASSERT_FALSE(numbers.empty());
  EXPECT_EQ(numbers.back(), kLines - 1);
  for (size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
  // More than 10 kept lines shows rotation keeps older files instead of truncating to a few lines.
  EXPECT_GT(numbers.size(), size_t(kLines / 10));
}

TEST_F(FileLogTest, UnopenableFileMakesLoggingASilentNoOp) {
  // A directory in place of the file cannot be opened for writing.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path())));
  FileLog log(path());
  EXPECT_FALSE(log.isOpen());
  log.log("host", "dropped");
  // With no file open, waitUntilWritten() must still return; the test passes if it does.
  log.waitUntilWritten();
}

TEST(FileLogPath, FollowsXdgStateHome) {
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", "/tmp/orvane-state");
  EXPECT_EQ(FileLog::defaultPath(), "/tmp/orvane-state/Kestrune/host.log");
  qunsetenv("XDG_STATE_HOME");
  EXPECT_EQ(FileLog::defaultPath(), (QDir::homePath() + "/.local/state/Kestrune/host.log").toStdString());
  // When the variable was unset at the start, it is already left unset by the line above.
  if (!saved.isNull()) qputenv("XDG_STATE_HOME", saved);
}

TEST(TVKLogTest, ReturnsOneStableCategoryPerName) {
  const auto& a = tolvek::TVKLog::logger("host-session");
  const auto& b = tolvek::TVKLog::logger(std::string("host-session"));
  // The char-pointer and std::string lookups must give the same object, and a different name a
  // different one.
  EXPECT_EQ(&a, &b);
  EXPECT_STREQ(a.categoryName(), "host-session");
  EXPECT_NE(&a, &tolvek::TVKLog::logger("capture"));

  // The capture's handler routes qCInfo output, so the line arrives under the category's own name.
  testsupport::LogCapture capture;
  qCInfo(a) << "hello";
  EXPECT_TRUE(capture.contains("host-session", "hello"));
}

}  // namespace
