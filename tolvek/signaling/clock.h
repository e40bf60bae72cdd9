#pragma once
// Time source and timers for the kit's network clients. The system clock uses QTimer on the
// calling thread; tests pass a manual clock so minute-long timeouts run instantly.
#include <chrono>
#include <functional>
#include <memory>

namespace tolvek {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Stops its timer when destroyed.
  class Timer {
   public:
    virtual ~Timer() = default;
  };

  virtual ~Clock() = default;

  virtual TimePoint now() const = 0;
  // Calls `callback` on the calling thread after `delay`, then every `delay` while `repeat` is
  // set, until the returned timer is destroyed. The calling thread needs an event loop.
  virtual std::unique_ptr<Timer> start(std::chrono::milliseconds delay, bool repeat,
                                       std::function<void()> callback) = 0;

  // Steady time and QTimer; shared by every user.
  static std::shared_ptr<Clock> system();
};

}  // namespace tolvek
