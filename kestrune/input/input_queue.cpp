#include "kestrune/input/input_queue.h"

#include <utility>

#include "kestrune/session/event_stream.h"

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
  // An event stream that only ever finishes: the one-shot completion signal.
  auto [done, finished] = EventStream<bool>::make();
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back([finished = std::move(finished), job = std::move(job)] {
      job();
      finished.finish();
    });
  }
  wake_.notify_one();
  co_await done.next();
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
