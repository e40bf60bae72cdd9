#include "kestrune/session/session_thread.h"

namespace kestrune {

SessionThread::SessionThread() { setObjectName(QStringLiteral("host-session")); }

SessionThread::~SessionThread() {
  if (isRunning()) quit();
  wait();
}

std::shared_ptr<ThreadMailbox> SessionThread::startAndGetMailbox() {
  start();
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return mailbox_ != nullptr; });
  return mailbox_;
}

void SessionThread::run() {
  {
    std::lock_guard lock(mutex_);
    mailbox_ = ThreadMailbox::current();
  }
  ready_.notify_all();
  exec();
}

}  // namespace kestrune
