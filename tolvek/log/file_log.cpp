/*
 * Writes an append-only file log from a single background thread. log() stamps the time, pushes a
 * Pending under mutex_ and wakes the writer. run() pops one entry at a time and drops the lock
 * while write() formats it, rotates the file if needed and writes it; once the queue is empty it
 * signals drained_, which waitUntilWritten() waits on. The destructor sets stopping_, and run()
 * returns only when the queue is empty, so every queued line is written before the file is closed.
 */
#include "tolvek/log/file_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace tolvek {

namespace {

constexpr std::string_view kRule = "────────";  // eight U+2500

// Creates the missing folders of `directory`, each readable by the user only.
void makePrivatePath(const std::string& directory) {
  std::string partial;
  std::istringstream parts(directory);
  // A leading or doubled slash yields empty parts, which are skipped: "/a//b" creates /a and then
  // /a/b.
  for (std::string part; std::getline(parts, part, '/');) {
    if (part.empty()) continue;
    partial += "/" + part;
    ::mkdir(partial.c_str(), 0700);  // an existing folder keeps its mode
  }
}

}  // namespace

FileLog& FileLog::shared() {
  static FileLog instance(defaultPath());
  return instance;
}

std::string FileLog::defaultPath() {
  // A relative XDG_STATE_HOME is treated as if it were unset.
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
    base = QDir::homePath() + QStringLiteral("/.local/state");
  }
  return (base + QStringLiteral("/Kestrune/host.log")).toStdString();
}

FileLog::FileLog(std::string path, Rotation rotation) : path_(std::move(path)), rotation_(rotation) {
  makePrivatePath(QFileInfo(QString::fromStdString(path_)).absolutePath().toStdString());
  fd_ = openPrivate(path_);
  // open_ is set only here, so log() and waitUntilWritten() read it without taking the lock.
  open_ = fd_ >= 0;
  if (open_) {
    writer_ = std::thread([this] { run(); });
  }
}

int FileLog::openPrivate(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  struct stat status {};
  // Earlier versions created it readable by everyone.
  if (fd >= 0 && ::fstat(fd, &status) == 0 && (status.st_mode & 077) != 0) ::fchmod(fd, 0600);
  return fd;
}

void FileLog::rotateFor(size_t bytes) {
  struct stat status {};
  // An empty file is never rotated, so a single line larger than maxBytes still goes into the
  // current file.
  if (::fstat(fd_, &status) != 0 || status.st_size == 0) return;
  // With maxBytes 4194304, a 4194300-byte file and a 100-byte line give 4194400, which is over the
  // limit and so triggers rotation.
  if (size_t(status.st_size) + bytes <= rotation_.maxBytes) return;
  // Renames run from oldest to newest so that no file is overwritten before it has moved: with
  // keep 3, path.2 goes to path.3, path.1 to path.2 and path to path.1, replacing the old path.3.
  for (int n = rotation_.keep; n >= 1; --n) {
    const std::string older = path_ + "." + std::to_string(n);
    const std::string newer = n == 1 ? path_ : path_ + "." + std::to_string(n - 1);
    ::rename(newer.c_str(), older.c_str());  // a missing one is fine
  }
  if (rotation_.keep < 1) ::unlink(path_.c_str());
  const int fresh = openPrivate(path_);
  if (fresh < 0) return;  // keep writing to the old file rather than lose lines
  ::close(fd_);
  fd_ = fresh;
}

FileLog::~FileLog() {
  if (writer_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
  }
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

void FileLog::log(std::string_view category, std::string_view message) {
  if (!open_) {
    return;
  }
  Pending line{std::string(category), std::string(message), QDateTime::currentMSecsSinceEpoch()};
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(line));
  }
  wake_.notify_one();
}

void FileLog::waitUntilWritten() {
  if (!open_) {
    return;
  }
  std::unique_lock lock(mutex_);
  // writing_ covers an entry that has been popped but not yet written, which an empty queue alone
  // would not show.
  drained_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

void FileLog::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    // The wait ends on work or on stop; an empty queue here can only mean stopping, and lines
    // still queued at stop are written first.
    if (queue_.empty()) {
      return;  // stopping, everything written
    }
    Pending line = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    // Writing with the lock released lets log() keep queueing without waiting on disk I/O.
    lock.unlock();
    write(line);
    lock.lock();
    writing_ = false;
    if (queue_.empty()) {
      drained_.notify_all();
    }
  }
}

void FileLog::write(const Pending& line) {
  // The time is taken at the call, formatted here, in the user's time zone.
  const auto stamp =
      QDateTime::fromMSecsSinceEpoch(line.msecsSinceEpoch).toString(QStringLiteral("HH:mm:ss.zzz"));
  std::string text = stamp.toStdString();
  text += " [";
  text += line.category;
  text += "] ";
  if (line.category == "app") {
    text.append(kRule).append(" ").append(line.message).append(" ").append(kRule);
  } else {
    text += line.message;
  }
  text += '\n';
  // Lines that are not valid UTF-8 are dropped rather than written lossily.
  const auto utf8 = QByteArray::fromRawData(text.data(), qsizetype(text.size()));
  // A UTF-8 round trip through QString changes invalid bytes, so any difference marks the line as
  // invalid.
  if (QString::fromUtf8(utf8).toUtf8() != utf8) {
    return;
  }
  rotateFor(text.size());
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, data, left);
    if (n <= 0) {
      return;  // write errors are not reported
    }
    data += n;
    left -= size_t(n);
  }
}

}  // namespace tolvek
