#pragma once
// The milestone log: one "HH:mm:ss.SSS [category] message" line per call, appended to
// $XDG_STATE_HOME/Kestrune/host.log by one writer thread so callers never wait on the disk;
// rotated at a few MiB so it cannot fill the disk.
#include <condition_variable>
#include <cstddef>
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

  // When the file would grow past `maxBytes`, it becomes path.1 (path.1 becomes path.2, ...) and
  // a new one starts; `keep` old files are kept.
  struct Rotation {
    size_t maxBytes = 4 * 1024 * 1024;
    int keep = 3;
  };

  // Opens (creating directory and file as needed) `path` for appending. The log tells what the
  // user did and when: the file is the user's alone (0600, a folder we create 0700). When the
  // file cannot be opened, every log() is a silent no-op.
  explicit FileLog(std::string path, Rotation rotation);
  explicit FileLog(std::string path) : FileLog(std::move(path), Rotation{}) {}
  ~FileLog();
  FileLog(const FileLog&) = delete;
  FileLog& operator=(const FileLog&) = delete;

  // Queues one line and returns at once. "app" lines are framed with box-drawing rules.
  void log(std::string_view category, std::string_view message);

  // Blocks until every line queued so far has been written (for tests and orderly shutdown).
  void waitUntilWritten();

  bool isOpen() const { return open_; }
  const std::string& path() const { return path_; }

 private:
  struct Pending {
    std::string category;
    std::string message;
    long long msecsSinceEpoch;
  };
  void run();
  void write(const Pending& line);
  // Writer thread: makes room for `bytes` more by starting a new file when needed.
  void rotateFor(size_t bytes);
  static int openPrivate(const std::string& path);

  std::string path_;
  Rotation rotation_;
  int fd_ = -1;  // the writer thread's once open: rotation replaces it
  bool open_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  std::deque<Pending> queue_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace tolvek
