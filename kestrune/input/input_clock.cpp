/*
 * Provides the process-wide real clock. Wall and uptime seconds come from the system and steady
 * clocks. sleep blocks the thread, and sleepAsync suspends a coroutine on a Qt timer. One static
 * instance serves every caller of system().
 */
#include "kestrune/input/input_clock.h"

#include <QCoro/QCoroTimer>
#include <thread>

namespace kestrune {

namespace {
class SystemInputClock final : public InputClock {
 public:
  double wallSeconds() const override {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
  double uptimeSeconds() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void sleep(std::chrono::microseconds duration) override { std::this_thread::sleep_for(duration); }
  QCoro::Task<> sleepAsync(std::chrono::milliseconds duration) override {
    co_await QCoro::sleepFor(duration);
  }
};
}  // namespace

InputClock& InputClock::system() {
  // A function-local static is built once, on first call and thread-safely, and lives until exit,
  // so the reference returned stays valid.
  static SystemInputClock clock;
  return clock;
}

}  // namespace kestrune
