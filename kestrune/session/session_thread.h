#pragma once
// The host session's thread: a Qt event loop whose mailbox is the session's executor. A plain
// std::thread running a QEventLoop rather than a QThread, because QThread's start and wait
// synchronise through Qt-internal locks that ThreadSanitizer cannot see, while join() is a
// hand-over it understands.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "kestrune/session/thread_mailbox.h"

class QEventLoop;

namespace kestrune {

class SessionThread {
 public:
  // Starts the thread; returns once its event loop takes work.
  SessionThread();
  // Ends the event loop from inside and joins the thread.
  ~SessionThread();
  SessionThread(const SessionThread&) = delete;
  SessionThread& operator=(const SessionThread&) = delete;

  const std::shared_ptr<ThreadMailbox>& mailbox() const { return mailbox_; }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::shared_ptr<ThreadMailbox> mailbox_;
  QEventLoop* loop_ = nullptr;  // lives on the thread's stack while it runs
  std::thread thread_;
};

}  // namespace kestrune
