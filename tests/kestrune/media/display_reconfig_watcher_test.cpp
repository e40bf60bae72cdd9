// Debouncing and lifetime of the watcher, driven through schedule() without a display server.
#include "kestrune/media/display_reconfig_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kestrune/media/change_counter.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

using Calls = testing::ChangeCounter;

TEST(DisplayReconfigWatcherDebounce, OneCallPerBurstAfterItsLastNotification) {
  Calls calls;
  // An interval well above the burst's gaps, so a slow machine cannot split the burst.
  auto watcher = DisplayReconfigWatcher::create(calls.callback(), 1000ms);
  for (int i = 0; i < 10; ++i) {
    watcher->schedule();
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(calls.count(), 0) << "fired inside the burst";
  ASSERT_TRUE(calls.waitFor(1));
  EXPECT_NE(calls.lastThread(), std::this_thread::get_id());
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(calls.count(), 1);

  // A lone schedule() after the quiet spell gives exactly one more call.
  watcher->schedule();
  ASSERT_TRUE(calls.waitFor(2));
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(calls.count(), 2);
}

TEST(DisplayReconfigWatcherDebounce, DefaultIntervalIsFourTenthsOfASecond) {
  EXPECT_EQ(DisplayReconfigWatcher::kDebounce, 400ms);
}

TEST(DisplayReconfigWatcherLifetime, ArmedChangeDiesWithTheWatcher) {
  Calls calls;
  auto watcher = DisplayReconfigWatcher::create(calls.callback(), 200ms);
  // Dropping the watcher right after schedule() cancels the armed call; 600 ms is three intervals,
  // time enough for it to have fired.
  watcher->schedule();
  watcher.reset();
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(calls.count(), 0);
}

TEST(DisplayReconfigWatcherLifetime, OwnerMayLetGoInsideOnChange) {
  // The last owner is dropped on the debounce thread itself: no self-join, no crash.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::shared_ptr<DisplayReconfigWatcher> holder;
  holder = DisplayReconfigWatcher::create(
      [&] {
        std::shared_ptr<DisplayReconfigWatcher> last;
        {
          std::lock_guard lock(mutex);
          // Moves the last owner out under the lock, so the test thread's read of holder at the
          // end sees null once finished is set.
          last = std::move(holder);
        }
        last.reset();
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
      },
      50ms);
  holder->schedule();
  std::unique_lock lock(mutex);
  EXPECT_TRUE(done.wait_for(lock, 10s, [&] { return finished; }));
  EXPECT_EQ(holder, nullptr);
}

TEST(DisplayReconfigWatcherLifetime, ReleaseWaitsForAnOnChangeInProgress) {
  // What onChange touches may go right after the owner lets go: no call may outlast the release.
  std::mutex mutex;
  std::condition_variable started;
  bool running = false;
  std::atomic<bool> finished{false};
  auto watcher = DisplayReconfigWatcher::create(
      [&] {
        {
          std::lock_guard lock(mutex);
          running = true;
        }
        started.notify_all();
        // The 300 ms sleep keeps onChange running while the test releases the watcher, so reset()
        // must block until finished is set.
        std::this_thread::sleep_for(300ms);
        finished = true;
      },
      10ms);
  watcher->schedule();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(started.wait_for(lock, 10s, [&] { return running; }));
  }
  watcher.reset();
  EXPECT_TRUE(finished) << "the release returned while onChange was still running";
}

TEST(DisplayReconfigWatcherStart, WithoutDisplayServerLogsAndStillDebounces) {
  testsupport::ScopedEnv noServer("DISPLAY", ":32123");
  testsupport::LogCapture logs;
  Calls calls;
  auto watcher = DisplayReconfigWatcher::create(calls.callback(), 50ms);
  EXPECT_FALSE(watcher->isStarted());
  // A second start() is harmless: the log line appears once and isStarted stays true, and
  // schedule() still fires without any display events.
  watcher->start();
  watcher->start();
  EXPECT_TRUE(watcher->isStarted());
  EXPECT_EQ(logs.count("display-reconfig", "display events unavailable"), 1);
  watcher->schedule();
  EXPECT_TRUE(calls.waitFor(1));
}

}  // namespace
}  // namespace kestrune
