#pragma once
// The host session's thread: a Qt event loop whose mailbox is the session's executor.
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "kestrune/session/thread_mailbox.h"

namespace kestrune {

class SessionThread final : public QThread {
 public:
  SessionThread();
  ~SessionThread() override;

  // Starts the thread and returns its mailbox once the event loop can take work.
  std::shared_ptr<ThreadMailbox> startAndGetMailbox();

 protected:
  void run() override;

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::shared_ptr<ThreadMailbox> mailbox_;
};

}  // namespace kestrune
