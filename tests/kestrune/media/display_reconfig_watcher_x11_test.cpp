// The watcher on a real X server (Xvfb): RandR changes made by another client, and the
// session's fallback when the captured monitor disappears.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kestrune/media/capture_engine.h"
#include "kestrune/media/change_counter.h"
#include "kestrune/media/display_manager.h"
#include "kestrune/media/display_reconfig_watcher.h"
#include "kestrune/media/recording_frame_sink.h"
#include "support/log_capture.h"
#include "support/xvfb_test.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// Long enough after a burst for any further debounced call to have come.
constexpr auto kQuiet = DisplayReconfigWatcher::kDebounce * 3;

using Calls = testing::ChangeCounter;

class DisplayReconfigWatcherX11Test : public testsupport::XvfbTest {
 protected:
  // The same single 1280x480 screen as the other Xvfb fixtures.
  testsupport::XvfbServer::Options xvfbOptions() const override { return {1280, 480, 24, {}}; }
};

TEST_F(DisplayReconfigWatcherX11Test, MonitorChangesFireOncePerBurst) {
  Calls calls;
  auto watcher = DisplayReconfigWatcher::create(calls.callback());
  watcher->start();
  // Two monitors made by one xrandr run: a burst of several server changes.
  ASSERT_TRUE(
      desktop().xrandr("--setmonitor '*ktn-left' 640/169x480/127+0+0 screen"
                       " --setmonitor ktn-right 640/169x480/127+640+0 none"));
  ASSERT_EQ(desktop().monitorNames().size(), 2u);
  ASSERT_TRUE(calls.waitFor(1));
  EXPECT_EQ(calls.settled(kQuiet), 1);

  ASSERT_TRUE(desktop().deleteMonitor("ktn-right"));
  ASSERT_TRUE(calls.waitFor(2));
  EXPECT_EQ(calls.settled(kQuiet), 2);
}

TEST_F(DisplayReconfigWatcherX11Test, SwitchingTheCrtcOffAndOnAreChanges) {
  Calls calls;
  auto watcher = DisplayReconfigWatcher::create(calls.callback());
  watcher->start();
  // Turning every CRTC off and then on again counts as two separate changes, one call each.
  ASSERT_TRUE(desktop().crtcsOff());
  ASSERT_TRUE(calls.waitFor(1));
  EXPECT_EQ(calls.settled(kQuiet), 1);
  ASSERT_TRUE(desktop().crtcsOn());
  ASSERT_TRUE(calls.waitFor(2));
  EXPECT_EQ(calls.settled(kQuiet), 2);
}

TEST_F(DisplayReconfigWatcherX11Test, HearsNothingBeforeStart) {
  Calls calls;
  auto watcher = DisplayReconfigWatcher::create(calls.callback());
  // No start(), so the watcher never subscribes. A monitor change made during the quiet spell must
  // give no call at all.
  ASSERT_TRUE(desktop().setMonitor("ktn-right", 640, 0, 640, 480));
  EXPECT_EQ(calls.settled(kQuiet), 0);
}

TEST_F(DisplayReconfigWatcherX11Test, ServerGoneIsLoggedAndDebounceStillWorks) {
  testsupport::LogCapture logs;
  Calls calls;
  auto watcher = DisplayReconfigWatcher::create(calls.callback());
  watcher->start();
  // Stopping Xvfb breaks the watcher's connection. The loop polls for up to 5 s for its log line,
  // and schedule() still debounces afterwards.
  server().stop();
  for (int i = 0; i < 100 && logs.count("display-reconfig") == 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(logs.contains("display-reconfig", "display events stopped: X connection lost"));
  watcher->schedule();
  EXPECT_TRUE(calls.waitFor(1));
}

// What the session does with a change: re-read the list, and when the captured display has
// gone, capture the primary (or first) one instead.
TEST_F(DisplayReconfigWatcherX11Test, DeletingTheCapturedMonitorFiresOnceAndCaptureFallsBack) {
  // Here ktn-left is primary, so it is the fallback; left is painted green and right red.
  ASSERT_TRUE(desktop().setMonitor("ktn-left", 0, 0, 640, 480, "screen", true));
  ASSERT_TRUE(desktop().setMonitor("ktn-right", 640, 0, 640, 480));
  desktop().fillRect(0, 0, 640, 480, 0x10c020);
  desktop().fillRect(640, 0, 640, 480, 0xe01010);
  desktop().warpPointer(0, 0);
  const uint32_t left = desktop().atom("ktn-left");
  const uint32_t right = desktop().atom("ktn-right");

  auto sink = std::make_shared<testing::RecordingFrameSink>();
  CaptureEngine capture(sink);
  // start() reporting nothing is success; the first two frames from ktn-right must be red at
  // 320,240, the middle of a 640x480 monitor.
  ASSERT_EQ(capture.start(right), std::nullopt);
  ASSERT_TRUE(sink->waitForFrames(2));
  const auto red = testing::yuvOf(0xe01010);
  EXPECT_NEAR(sink->last().yAt(320, 240), red.y, 3);

  Calls calls;
  auto watcher = DisplayReconfigWatcher::create(calls.callback());
  watcher->start();
  ASSERT_TRUE(desktop().deleteMonitor("ktn-right"));
  ASSERT_TRUE(calls.waitFor(1));
  EXPECT_EQ(calls.settled(kQuiet), 1);

  // Does by hand what the session does on a change: the re-read list no longer holds ktn-right,
  // firstPrimary picks ktn-left, and capture restarts on it. Frames counted after the restart must
  // be green.
  const auto displays = DisplayManager::enumeratePhysical();
  EXPECT_TRUE(std::none_of(displays.begin(), displays.end(), [&](const auto& d) { return d.id == right; }));
  const auto fallback = DisplayManager::firstPrimary(displays);
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(fallback->id, left);
  ASSERT_EQ(capture.start(fallback->id), std::nullopt);
  const int seen = sink->count();
  ASSERT_TRUE(sink->waitForFrames(2, seen));
  EXPECT_NEAR(sink->last().yAt(320, 240), testing::yuvOf(0x10c020).y, 3);
}

}  // namespace
}  // namespace kestrune
