// The session's real clock: waits end on time or as soon as a stop is requested.
#include "kestrune/session/session_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iterator>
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

// The relay backoff relies on waits that are never shorter than asked for. Waits started at
// different phases of the second, since a coarse timer rounds its end to a whole second.
TEST(SessionClock, WaitsNeverEndEarly) {
  constexpr int kWaits = 4;
  bool done[kWaits] = {};
  qint64 ended[kWaits] = {};
  QElapsedTimer clock;
  clock.start();
  qint64 started[kWaits] = {};
  for (int i = 0; i < kWaits; ++i) {
    while (clock.elapsed() < i * 250) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    started[i] = clock.elapsed();
    [](bool* d, qint64* end, QElapsedTimer* c) -> QCoro::Task<> {
      co_await kestrune::SessionClock::system()->sleep(1000ms, {});
      *end = c->elapsed();
      *d = true;
    }(&done[i], &ended[i], &clock);
  }
  while (!std::all_of(std::begin(done), std::end(done), [](bool d) { return d; }) &&
         clock.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  for (int i = 0; i < kWaits; ++i) {
    ASSERT_TRUE(done[i]);
    EXPECT_GE(ended[i] - started[i], 1000) << "wait " << i;
  }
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
