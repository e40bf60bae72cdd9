#pragma once
// An unbounded single-consumer stream: producers on any thread yield without blocking; the one
// consumer co_awaits next() on its own Qt thread and gets std::nullopt once the stream is
// finished (or its stop token is triggered). The termination hook runs once, when the stream is
// finished or when the consumer drops it, so a producer task can stop feeding it.
#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QThread>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace kestrune {

namespace detail {

template <class T>
struct EventStreamState {
  std::mutex mutex;
  std::deque<T> queue;
  bool finished = false;
  std::coroutine_handle<> waiter;
  QAbstractEventDispatcher* waiterDispatcher = nullptr;
  std::function<void()> onTermination;

  // Takes the suspended consumer, if any; call with the mutex held, resume after unlocking.
  std::pair<std::coroutine_handle<>, QAbstractEventDispatcher*> takeWaiter() {
    return {std::exchange(waiter, nullptr), std::exchange(waiterDispatcher, nullptr)};
  }

  // Resumes the consumer on its own thread (it suspended there); inline when that thread has
  // no event loop (plain threads in tests).
  static void resume(std::pair<std::coroutine_handle<>, QAbstractEventDispatcher*> w) {
    if (!w.first) return;
    if (w.second) {
      QMetaObject::invokeMethod(w.second, [h = w.first] { h.resume(); }, Qt::QueuedConnection);
    } else {
      w.first.resume();
    }
  }

  // Marks the stream finished and runs the termination hook once.
  void terminate() {
    std::function<void()> hook;
    std::pair<std::coroutine_handle<>, QAbstractEventDispatcher*> w;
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
      std::pair<std::coroutine_handle<>, QAbstractEventDispatcher*> w;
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
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->queue.empty() || state_->finished) return false;
        state_->waiter = h;
        state_->waiterDispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
      }
      if (stop_.stop_possible()) {
        // May run inline right here when stop was already requested.
        stopCallback_ = std::make_unique<std::stop_callback<std::function<void()>>>(stop_, [state = state_, h] {
          std::pair<std::coroutine_handle<>, QAbstractEventDispatcher*> w;
          {
            std::lock_guard lock(state->mutex);
            if (state->waiter != h) return;
            w = state->takeWaiter();
          }
          State::resume(w);
        });
      }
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
