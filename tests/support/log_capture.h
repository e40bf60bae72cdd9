#pragma once
// Records system-log lines (category + text) written through Qt's logging while alive, so
// tests can assert the exact lines a component writes.
#include <QtGlobal>
#include <QString>

#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class LogCapture {
 public:
  struct Line {
    std::string category;
    QtMsgType type;
    std::string text;
  };

  LogCapture() {
    std::lock_guard lock(globalMutex());
    current() = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() {
    std::lock_guard lock(globalMutex());
    qInstallMessageHandler(previous_);
    current() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // True when some line of `category` has exactly the text `text`.
  bool contains(const std::string& category, const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_) {
      if (l.category == category && l.text == text) return true;
    }
    return false;
  }
  // Number of lines of `category` whose text starts with `prefix`.
  int count(const std::string& category, const std::string& prefix = {}) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& l : lines_) {
      if (l.category == category && l.text.rfind(prefix, 0) == 0) ++n;
    }
    return n;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  static std::mutex& globalMutex() {
    static std::mutex m;
    return m;
  }
  static LogCapture*& current() {
    static LogCapture* c = nullptr;
    return c;
  }
  static void handle(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    std::lock_guard lock(globalMutex());
    if (LogCapture* self = current()) {
      std::lock_guard inner(self->mutex_);
      self->lines_.push_back({ctx.category ? ctx.category : "", type, msg.toStdString()});
    }
  }

  mutable std::mutex mutex_;
  std::vector<Line> lines_;
  QtMessageHandler previous_ = nullptr;
};

}  // namespace testsupport
