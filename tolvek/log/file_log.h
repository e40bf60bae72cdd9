#pragma once
// The milestone log: one "HH:mm:ss.SSS [category] message" line per call, appended to
// $XDG_STATE_HOME/Kestrune/host.log by one writer thread so callers never wait on the disk.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tolvek {

class FileLog {
 public:
  // The process-wide instance, created on first use at defaultPath().
  static FileLog& shared();
  // $XDG_STATE_HOME/Kestrune/host.log, or ~/.local/state/Kestrune/host.log.
  static std::string defaultPath();

  // Opens (creating directory and file as needed) `path` for appending. When the file cannot be
  // opened, every log() is a silent no-op.
  explicit FileLog(std::string path);
  ~FileLog();
  FileLog(const FileLog&) = delete;
  FileLog& operator=(const FileLog&) = delete;

  // Queues one line and returns at once. "app" lines are framed with box-drawing rules.
  void log(std::string_view category, std::string_view message);

  // Blocks until every line queued so far has been written (for tests and orderly shutdown).
  void waitUntilWritten();

  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  struct Pending {
    std::string category;
    std::string message;
    long long msecsSinceEpoch;
  };
  void run();
  void write(const Pending& line);

  std::string path_;
  int fd_ = -1;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<Pending> queue_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace tolvek
