#include "kestrune/session/session_clock.h"

#include <QTimer>

#include "kestrune/session/event_stream.h"

namespace kestrune {

namespace {

class TimerSessionClock final : public SessionClock {
 public:
  QCoro::Task<> sleep(std::chrono::milliseconds duration, std::stop_token stop) override {
    auto [stream, fired] = EventStream<bool>::make();
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may end a wait up to 5 % early: 28.5 s instead of the 30 s backoff cap.
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [fired = fired] { fired.yield(true); });
    timer.start(duration);
    co_await stream.next(std::move(stop));
  }
};

}  // namespace

std::shared_ptr<SessionClock> SessionClock::system() {
  static const std::shared_ptr<SessionClock> clock = std::make_shared<TimerSessionClock>();
  return clock;
}

}  // namespace kestrune
