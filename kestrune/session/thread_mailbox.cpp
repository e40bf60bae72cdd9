/*
 * Each thread gets at most one mailbox, made by current() and kept in a thread_local Holder that
 * also owns the QSocketNotifier watching its eventfd. post() queues under the mutex and writes the
 * eventfd only when no wake-up is pending; the notifier then calls drain() on the owner thread.
 * When the thread ends, the Holder closes the mailbox, so later posts fail.
 */
#include "kestrune/session/thread_mailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QThread>
#include <cstdint>

namespace kestrune {

// Lives in thread-local storage: made on the owner thread, destroyed there when it ends.
struct ThreadMailbox::Holder {
  std::shared_ptr<ThreadMailbox> mailbox;
  std::unique_ptr<QSocketNotifier> notifier;

  ~Holder() {
    // The notifier goes first, so no drain() can start while the mailbox closes.
    notifier.reset();
    if (mailbox) mailbox->close();
  }
};

ThreadMailbox::ThreadMailbox() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ThreadMailbox::~ThreadMailbox() {
  if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<ThreadMailbox> ThreadMailbox::current() {
  thread_local Holder holder;
  if (holder.mailbox) return holder.mailbox;
  if (!QAbstractEventDispatcher::instance(QThread::currentThread())) return nullptr;
  auto mailbox = std::shared_ptr<ThreadMailbox>(new ThreadMailbox());
  if (mailbox->fd_ < 0) return nullptr;
  holder.notifier = std::make_unique<QSocketNotifier>(mailbox->fd_, QSocketNotifier::Read);
  ThreadMailbox* raw = mailbox.get();
  // The raw pointer stays valid: the Holder owns the mailbox and drops the notifier before it.
  QObject::connect(holder.notifier.get(), &QSocketNotifier::activated, [raw] { raw->drain(); });
  holder.mailbox = std::move(mailbox);
  return holder.mailbox;
}

bool ThreadMailbox::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    queue_.push_back(std::move(work));
    // A wake-up is already pending, so the next drain() will pick this item up.
    if (signalled_) return true;
    signalled_ = true;
  }
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof one);
  return true;
}

void ThreadMailbox::drain() {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t got = ::read(fd_, &count, sizeof count);
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        // Cleared under the same lock as the emptiness check, so a concurrent post() either lands
        // before this check or writes the eventfd again.
        signalled_ = false;
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs outside the lock, so the work may post() more work.
    work();
  }
}

void ThreadMailbox::close() {
  // The dropped functions are destroyed after the lock is released.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    open_ = false;
    dropped.swap(queue_);
  }
}

}  // namespace kestrune
