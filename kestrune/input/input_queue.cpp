#include "kestrune/input/input_queue.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <memory>

namespace kestrune {

InputQueue::InputQueue() : thread_([this] { loop(); }) {}

InputQueue::~InputQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

QCoro::Task<> InputQueue::run(std::function<void()> job) {
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> done = promise->future();
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back([promise, job = std::move(job)] {
      promise->start();
      job();
      promise->finish();
    });
  }
  wake_.notify_one();
  co_await done;
}

void InputQueue::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and everything queued has run
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
  }
}

}  // namespace kestrune
