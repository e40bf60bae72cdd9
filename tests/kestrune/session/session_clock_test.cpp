// The session's real clock: waits end on time or as soon as a stop is requested.
#include "kestrune/session/session_clock.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stop_token>

namespace {

using namespace std::chrono_literals;

void spinUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 20000 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

QCoro::Task<> sleepThenMark(std::chrono::milliseconds duration, std::stop_token stop, bool* done) {
  co_await kestrune::SessionClock::system()->sleep(duration, std::move(stop));
  *done = true;
}

TEST(SessionClock, ShortSleepEnds) {
  bool done = false;
  sleepThenMark(1ms, {}, &done);
  spinUntil([&] { return done; });
  EXPECT_TRUE(done);
}

TEST(SessionClock, StopRequestEndsAnHourLongSleep) {
  std::stop_source stop;
  bool done = false;
  sleepThenMark(1h, stop.get_token(), &done);
  QCoreApplication::processEvents();
  EXPECT_FALSE(done);
  stop.request_stop();
  spinUntil([&] { return done; });
  EXPECT_TRUE(done);
}

}  // namespace
