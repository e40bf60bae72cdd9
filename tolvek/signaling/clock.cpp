/*
 * Supplies the production Clock: time from steady_clock and timers backed by a QTimer, which fire
 * on the thread that started them and stop as soon as the returned handle is destroyed.
 */
#include "tolvek/signaling/clock.h"

#include <QTimer>

namespace tolvek {

namespace {

class QtTimer final : public Clock::Timer {
 public:
  QtTimer(std::chrono::milliseconds delay, bool repeat, std::function<void()> callback) {
    timer_.setSingleShot(!repeat);
    timer_.setInterval(delay);
    // The timer is also the receiver context, so the callback is disconnected together with timer_
    // when the QtTimer is deleted.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(callback));
    timer_.start();
  }

 private:
  QTimer timer_;
};

class SystemClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  std::unique_ptr<Timer> start(std::chrono::milliseconds delay, bool repeat,
                               std::function<void()> callback) override {
    return std::make_unique<QtTimer>(delay, repeat, std::move(callback));
  }
};

}  // namespace

std::shared_ptr<Clock> Clock::system() {
  // Built once on first call; every caller shares this instance.
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace tolvek
