#pragma once
// Runs functions on one thread's Qt event loop, posted from any thread. The hand-over goes
// through a mutex-guarded queue and an eventfd watched by that thread, not through Qt's posted
// events: Qt's queue is invisible to ThreadSanitizer, so work handed over through it shows up
// as data races in sanitizer builds.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrune {

class ThreadMailbox {
 public:
  // The calling thread's mailbox, made on first use. Null when the thread has no Qt event
  // dispatcher (a plain std::thread, or before QCoreApplication exists).
  static std::shared_ptr<ThreadMailbox> current();

  ~ThreadMailbox();
  ThreadMailbox(const ThreadMailbox&) = delete;
  ThreadMailbox& operator=(const ThreadMailbox&) = delete;

  // Queues `work` to run on the owner thread, in posting order. Returns false and drops `work`
  // once the owner thread has ended.
  bool post(std::function<void()> work);

 private:
  struct Holder;
  ThreadMailbox();
  // Owner thread: runs queued work one item at a time, so a nested event loop inside one item
  // keeps the order.
  void drain();
  // Owner thread, at its end: refuses further work and drops what is queued.
  void close();

  const int fd_;  // eventfd: a non-zero count means "work queued"
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool signalled_ = false;
  bool open_ = true;
};

}  // namespace kestrune
