#include "tolvek/log/file_log.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace tolvek {

namespace {
constexpr std::string_view kRule = "────────";  // eight U+2500
}

FileLog& FileLog::shared() {
  static FileLog instance(defaultPath());
  return instance;
}

std::string FileLog::defaultPath() {
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
    base = QDir::homePath() + QStringLiteral("/.local/state");
  }
  return (base + QStringLiteral("/Kestrune/host.log")).toStdString();
}

FileLog::FileLog(std::string path) : path_(std::move(path)) {
  QDir().mkpath(QFileInfo(QString::fromStdString(path_)).absolutePath());
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ >= 0) {
    writer_ = std::thread([this] { run(); });
  }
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
  if (fd_ < 0) {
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
  if (fd_ < 0) {
    return;
  }
  std::unique_lock lock(mutex_);
  drained_.wait(lock, [this] { return queue_.empty() && !writing_; });
}

void FileLog::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) {
      return;  // stopping, everything written
    }
    Pending line = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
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
  if (QString::fromUtf8(utf8).toUtf8() != utf8) {
    return;
  }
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
