#pragma once
// Time as the input chain sees it: wall clock for click timing and the copy deadline, uptime
// for rate limits and keycode reuse, and sleeps. Tests swap in a clock that only pretends.
#include <QCoro/QCoroTask>
#include <chrono>

namespace kestrune {

class InputClock {
 public:
  virtual ~InputClock() = default;
  // Seconds since the Unix epoch.
  virtual double wallSeconds() const = 0;
  // Seconds of a monotonic clock.
  virtual double uptimeSeconds() const = 0;
  // Blocks the calling thread.
  virtual void sleep(std::chrono::microseconds duration) = 0;
  // Suspends the calling task; needs a Qt event loop on the calling thread.
  virtual QCoro::Task<> sleepAsync(std::chrono::milliseconds duration) = 0;

  // The real clocks of this process.
  static InputClock& system();
};

}  // namespace kestrune
