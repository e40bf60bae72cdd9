#include "kestrune/session/session_thread.h"

#include <QEventLoop>

namespace kestrune {

SessionThread::SessionThread() : thread_([this] { run(); }) {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return mailbox_ != nullptr; });
}

SessionThread::~SessionThread() {
  mailbox_->post([this] { loop_->quit(); });
  thread_.join();
}

void SessionThread::run() {
  // The loop comes first: it gives the thread the event dispatcher the mailbox needs.
  QEventLoop loop;
  {
    std::lock_guard lock(mutex_);
    loop_ = &loop;
    mailbox_ = ThreadMailbox::current();
  }
  ready_.notify_all();
  loop.exec();
}

}  // namespace kestrune
