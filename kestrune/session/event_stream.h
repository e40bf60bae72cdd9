#pragma once
// An unbounded single-consumer stream: producers on any thread yield without blocking; the one
// consumer co_awaits next() on its own Qt thread and gets std::nullopt once the stream is
// finished (or its stop token is triggered). The termination hook runs once, when the stream is
// finished or when the consumer drops it, so a producer task can stop feeding it.
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "kestrune/session/thread_mailbox.h"

namespace kestrune {

namespace detail {

// The suspended consumer and the mailbox of the thread it suspended on (none for a thread
// without a Qt event loop).
struct EventStreamWaiter {
  std::coroutine_handle<> handle;
  std::shared_ptr<ThreadMailbox> mailbox;
};

template <class T>
struct EventStreamState {
  std::mutex mutex;
  std::deque<T> queue;
  bool finished = false;
  EventStreamWaiter waiter;
  std::function<void()> onTermination;

  // Takes the suspended consumer, if any; call with the mutex held, resume after unlocking.
  EventStreamWaiter takeWaiter() { return std::exchange(waiter, EventStreamWaiter{}); }

  // Resumes the consumer on its own thread (it suspended there); inline when that thread has
  // no event loop (plain threads in tests). A consumer whose thread has ended cannot run again.
  static void resume(const EventStreamWaiter& w) {
    if (!w.handle) return;
    if (w.mailbox) {
      w.mailbox->post([h = w.handle] { h.resume(); });
    } else {
      w.handle.resume();
    }
  }

  // Marks the stream finished and runs the termination hook once.
  void terminate() {
    std::function<void()> hook;
    EventStreamWaiter w;
    {
      std::lock_guard lock(mutex);
      if (finished && !onTermination) return;
      finished = true;
      hook = std::exchange(onTermination, nullptr);
      w = takeWaiter();
    }
    resume(w);
    if (hook) hook();
  }
};

}  // namespace detail

template <class T>
class EventStream {
  using State = detail::EventStreamState<T>;

 public:
  // The producer end. Copyable; every copy feeds the same stream.
  class Continuation {
   public:
    Continuation() = default;
    // Appends one element; returns false (and drops it) once the stream is finished.
    bool yield(T value) const {
      if (!state_) return false;
      detail::EventStreamWaiter w;
      {
        std::lock_guard lock(state_->mutex);
        if (state_->finished) return false;
        state_->queue.push_back(std::move(value));
        w = state_->takeWaiter();
      }
      State::resume(w);
      return true;
    }
    // Ends the stream: the consumer receives what is queued, then std::nullopt.
    void finish() const {
      if (state_) state_->terminate();
    }
    // Runs once when the stream is finished or dropped by its consumer (runs at once if that
    // has happened already).
    void setOnTermination(std::function<void()> hook) const {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->finished) {
          state_->onTermination = std::move(hook);
          return;
        }
      }
      if (hook) hook();
    }
    bool isFinished() const {
      if (!state_) return true;
      std::lock_guard lock(state_->mutex);
      return state_->finished;
    }

   private:
    friend class EventStream;
    explicit Continuation(std::shared_ptr<detail::EventStreamState<T>> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::EventStreamState<T>> state_;
  };

  static std::pair<EventStream, Continuation> make() {
    auto state = std::make_shared<State>();
    return {EventStream(state), Continuation(state)};
  }

  EventStream() = default;
  EventStream(EventStream&& other) noexcept : state_(std::move(other.state_)) {}
  EventStream& operator=(EventStream&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;
  ~EventStream() { drop(); }

  bool isValid() const { return bool(state_); }

  class NextAwaiter {
   public:
    NextAwaiter(std::shared_ptr<State> state, std::stop_token stop)
        : state_(std::move(state)), stop_(std::move(stop)) {}

    bool await_ready() {
      if (!state_ || stop_.stop_requested()) return true;
      std::lock_guard lock(state_->mutex);
      return !state_->queue.empty() || state_->finished;
    }
    bool await_suspend(std::coroutine_handle<> h) {
      // Everything that touches this awaiter happens before the waiter is published: from then
      // on another thread may resume (and finish) the coroutine at once. The stop callback only
      // resumes a published waiter, so registering it first is safe even if it runs inline.
      if (stop_.stop_possible()) {
        stopCallback_ = std::make_unique<std::stop_callback<std::function<void()>>>(stop_, [state = state_, h] {
          detail::EventStreamWaiter w;
          {
            std::lock_guard lock(state->mutex);
            if (state->waiter.handle != h) return;
            w = state->takeWaiter();
          }
          State::resume(w);
        });
      }
      std::shared_ptr<ThreadMailbox> mailbox = ThreadMailbox::current();
      const std::shared_ptr<State> state = state_;
      std::lock_guard lock(state->mutex);
      if (!state->queue.empty() || state->finished || stop_.stop_requested()) return false;
      state->waiter = {h, std::move(mailbox)};
      return true;
    }
    std::optional<T> await_resume() {
      stopCallback_.reset();
      if (!state_ || stop_.stop_requested()) return std::nullopt;
      std::lock_guard lock(state_->mutex);
      if (state_->queue.empty()) return std::nullopt;
      T value = std::move(state_->queue.front());
      state_->queue.pop_front();
      return value;
    }

   private:
    std::shared_ptr<State> state_;
    std::stop_token stop_;
    std::unique_ptr<std::stop_callback<std::function<void()>>> stopCallback_;
  };

  // co_await stream.next(stop) -> std::optional<T>; nullopt when finished or stop is requested.
  NextAwaiter next(std::stop_token stop = {}) { return NextAwaiter(state_, std::move(stop)); }

 private:
  explicit EventStream(std::shared_ptr<State> s) : state_(std::move(s)) {}

  void drop() {
    if (state_) {
      auto s = std::move(state_);
      s->terminate();
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace kestrune
