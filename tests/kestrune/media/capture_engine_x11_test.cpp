// Capture from a real X server (Xvfb): two monitors side by side on one 1280x480 screen, with
// coloured windows drawn by a test client.
#include <time.h>

#include <atomic>
#include <thread>

#include "kestrune/media/capture_engine.h"
#include "kestrune/media/capture_engine_grabber.h"
#include "kestrune/media/recording_frame_sink.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/xvfb_test.h"

namespace kestrune {
namespace {

using testing::CopiedFrame;
using testing::RecordingFrameSink;
using testing::yuvOf;

constexpr uint32_t kBackground = 0x203040;
constexpr uint32_t kRed = 0xe01010;    // on the right monitor at (100,50) 200x120
constexpr uint32_t kGreen = 0x10c020;  // on the left monitor at (300,200) 100x100
// Where the pointer waits, away from every pixel a test looks at.
constexpr int kParkX = 1240;
constexpr int kParkY = 300;

int64_t monotonicNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The frame shows `rgb` at (x, y), within what 4:2:0 conversion costs.
::testing::AssertionResult showsColour(const CopiedFrame& f, int x, int y, uint32_t rgb) {
  const auto want = yuvOf(rgb);
  const int gotY = f.yAt(x, y), gotU = f.uAt(x, y), gotV = f.vAt(x, y);
  if (std::abs(gotY - want.y) <= 3 && std::abs(gotU - want.u) <= 3 && std::abs(gotV - want.v) <= 3) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "at (" << x << "," << y << ") YUV " << gotY << "/" << gotU << "/"
                                       << gotV << ", want " << want.y << "/" << want.u << "/" << want.v;
}

class CaptureEngineX11Test : public testsupport::XvfbTest {
 protected:
  testsupport::XvfbServer::Options xvfbOptions() const override { return {1280, 480, 24, {}}; }

  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(desktop().setMonitor("ktn-left", 0, 0, 640, 480, "screen", true));
    ASSERT_TRUE(desktop().setMonitor("ktn-right", 640, 0, 640, 480));
    left_ = desktop().atom("ktn-left");
    right_ = desktop().atom("ktn-right");
    desktop().fillRect(0, 0, 1280, 480, kBackground);
    desktop().fillRect(640 + 100, 50, 200, 120, kRed);
    desktop().fillRect(300, 200, 100, 100, kGreen);
    desktop().warpPointer(kParkX, kParkY);
  }

  // A grabber on one monitor, read directly (the engine's thread is not involved).
  std::unique_ptr<CaptureEngine::Grabber> openGrabber(uint32_t id) {
    auto displays = DisplayManager::platformDisplays();
    if (!displays) return nullptr;
    for (const auto& d : *displays) {
      if (d.id != id) continue;
      auto opened = CaptureEngine::Grabber::open(d, CaptureEngine::frameSize(d));
      if (auto* g = std::get_if<std::unique_ptr<CaptureEngine::Grabber>>(&opened)) return std::move(*g);
    }
    return nullptr;
  }

  std::shared_ptr<RecordingFrameSink> sink_ = std::make_shared<RecordingFrameSink>();
  uint32_t left_ = 0;
  uint32_t right_ = 0;
};

TEST_F(CaptureEngineX11Test, FramesShowWhatWasDrawnAtTheMonitorsPlace) {
  testsupport::LogCapture logs;
  CaptureEngine engine(sink_);
  ASSERT_EQ(engine.start(right_), std::nullopt);
  EXPECT_TRUE(engine.isRunning());
  EXPECT_TRUE(logs.contains("capture", "capture started: display=" + std::to_string(right_) + " 640x480"));
  // Announced by start(), before the first frame is read: the offer's level depends on it.
  EXPECT_EQ(sink_->expected(), (std::pair{640, 480}));
  ASSERT_TRUE(sink_->waitForFrames(3));

  const CopiedFrame f = sink_->last();
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 480);
  // Inside the red rectangle, away from its edges where chroma is shared with the background.
  for (auto [x, y] : {std::pair{102, 52}, {200, 110}, {297, 167}}) EXPECT_TRUE(showsColour(f, x, y, kRed));
  // Just outside it, and where the other monitor has its green square.
  for (auto [x, y] :
       {std::pair{96, 110}, {304, 110}, {200, 46}, {200, 174}, {350, 250}, {0, 0}, {638, 478}}) {
    EXPECT_TRUE(showsColour(f, x, y, kBackground));
  }
}

// Copies a grabbed frame so it can be compared after later grabs.
CopiedFrame copyOf(const I420FrameView& f) {
  RecordingFrameSink sink;
  sink.pushFrame(f);
  return sink.last();
}

TEST_F(CaptureEngineX11Test, GrabberReportsOnlyChangesOnItsDisplayAndUpdatesThemInPlace) {
  auto grabber = openGrabber(left_);
  ASSERT_NE(grabber, nullptr);
  ASSERT_GE(grabber->changeFd(), 0) << "Xvfb offers DAMAGE: changes should be announced";
  bool changed = false;
  ASSERT_NE(grabber->grab(1, &changed), nullptr);
  ASSERT_NE(grabber->grab(2, &changed), nullptr);
  EXPECT_FALSE(changed) << "nothing was drawn";
  EXPECT_FALSE(grabber->changePending());

  // Drawing on the other monitor changes nothing here.
  desktop().fillRect(640 + 400, 300, 50, 50, kGreen);
  ASSERT_NE(grabber->grab(3, &changed), nullptr);
  EXPECT_FALSE(changed);

  // Odd edges: the 4:2:0 conversion must widen the rectangle, not cut its last row or column.
  struct Drawn {
    int x, y, w, h;
    uint32_t rgb;
  };
  const Drawn drawn[] = {{101, 51, 2, 2, kRed}, {500, 400, 60, 40, kGreen}};
  for (const Drawn& d : drawn) desktop().fillRect(d.x, d.y, d.w, d.h, d.rgb);
  // Announced without a grab: the capture thread wakes on it.
  for (int i = 0; i < 100 && !grabber->changePending(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(grabber->changePending());
  const I420FrameView* frame = grabber->grab(4, &changed);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(changed);
  const CopiedFrame f = copyOf(*frame);
  EXPECT_EQ(f.yAt(101, 51), yuvOf(kRed).y);
  EXPECT_EQ(f.yAt(102, 52), yuvOf(kRed).y);
  EXPECT_EQ(f.yAt(103, 53), yuvOf(kBackground).y);
  EXPECT_TRUE(showsColour(f, 530, 420, kGreen));
  // What was there before stays: the green square, the background elsewhere.
  EXPECT_TRUE(showsColour(f, 350, 250, kGreen));
  EXPECT_TRUE(showsColour(f, 10, 10, kBackground));
  EXPECT_TRUE(showsColour(f, 620, 460, kBackground));

  ASSERT_NE(grabber->grab(5, &changed), nullptr);
  EXPECT_FALSE(changed) << "a change is reported once";
}

TEST_F(CaptureEngineX11Test, GrabberFollowsThePointerAndManyScatteredChanges) {
  auto grabber = openGrabber(left_);
  ASSERT_NE(grabber, nullptr);
  bool changed = false;
  ASSERT_NE(grabber->grab(1, &changed), nullptr);

  auto pointerArea = [](const CopiedFrame& f) {
    for (int y = 100; y < 140; ++y) {
      for (int x = 100; x < 140; ++x) {
        if (!showsColour(f, x, y, kBackground)) return true;
      }
    }
    return false;
  };
  // Pointer moves draw nothing on the root window; they still count as a change.
  desktop().warpPointer(120, 120);
  const I420FrameView* frame = grabber->grab(2, &changed);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(pointerArea(copyOf(*frame)));
  desktop().warpPointer(kParkX, kParkY);
  frame = grabber->grab(3, &changed);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(changed);
  EXPECT_FALSE(pointerArea(copyOf(*frame))) << "the pointer's old place was not redrawn";

  // More rectangles than are read one by one: read as their bounding box.
  for (int i = 0; i < 24; ++i) desktop().fillRect(20 + 24 * i, 420 - 10 * (i % 3), 8, 8, kRed);
  frame = grabber->grab(4, &changed);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(changed);
  const CopiedFrame f = copyOf(*frame);
  for (int i = 0; i < 24; ++i) EXPECT_TRUE(showsColour(f, 20 + 24 * i + 3, 420 - 10 * (i % 3) + 3, kRed)) << i;
  EXPECT_TRUE(showsColour(f, 20 + 12, 400, kBackground));
}

TEST_F(CaptureEngineX11Test, GrabberSeesDrawingAgainAfterUnreadableFrames) {
  auto grabber = openGrabber(right_);
  ASSERT_NE(grabber, nullptr);
  bool changed = false;
  ASSERT_NE(grabber->grab(1, &changed), nullptr);
  // Drawn while nothing can be read: the failed read must not swallow it, nor what comes after.
  ASSERT_TRUE(desktop().crtcsOff());
  ASSERT_TRUE(desktop().xrandr("--fb 640x480"));
  EXPECT_EQ(grabber->grab(2, &changed), nullptr);
  ASSERT_TRUE(desktop().xrandr("--fb 1280x480"));
  ASSERT_TRUE(desktop().crtcsOn());
  desktop().fillRect(640 + 20, 300, 40, 40, kGreen);
  const I420FrameView* frame = grabber->grab(3, &changed);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(showsColour(copyOf(*frame), 40, 320, kGreen));

  desktop().fillRect(640 + 500, 300, 40, 40, kRed);
  frame = grabber->grab(4, &changed);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(changed) << "drawing after a full read went unnoticed";
  EXPECT_TRUE(showsColour(copyOf(*frame), 520, 320, kRed));
}

TEST_F(CaptureEngineX11Test, StillScreenSendsOnlyTheIdleRefreshAndDrawingWakesTheCapture) {
  CaptureEngine engine(sink_);
  ASSERT_EQ(engine.start(left_), std::nullopt);
  ASSERT_TRUE(sink_->waitForFrames(4));
  // Nothing changes: frames come one refresh period apart at the fastest.
  const auto stamps = sink_->timestamps();
  const int64_t refreshNs = std::chrono::nanoseconds(CaptureEngine::kIdleRefresh).count();
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GE(stamps[i] - stamps[i - 1], refreshNs * 9 / 10) << i;

  // A drawing shows up in the next frame sent.
  const int seen = sink_->count();
  desktop().fillRect(200, 100, 40, 40, kRed);
  ASSERT_TRUE(sink_->waitForFrames(1, seen));
  EXPECT_TRUE(showsColour(sink_->last(), 220, 120, kRed));
}

TEST_F(CaptureEngineX11Test, TimestampsAreMonotonicClockNanoseconds) {
  CaptureEngine engine(sink_);
  const int64_t before = monotonicNowNs();
  ASSERT_EQ(engine.start(left_), std::nullopt);
  ASSERT_TRUE(sink_->waitForFrames(5));
  engine.stop();
  const int64_t after = monotonicNowNs();
  const auto stamps = sink_->timestamps();
  ASSERT_GE(stamps.size(), 5u);
  EXPECT_GE(stamps.front(), before);
  EXPECT_LE(stamps.back(), after);
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]);
}

TEST_F(CaptureEngineX11Test, PointerIsDrawnIn) {
  CaptureEngine engine(sink_);
  ASSERT_EQ(engine.start(left_), std::nullopt);
  auto regionIsBackground = [&](const CopiedFrame& f) {
    for (int y = 100; y < 140; ++y) {
      for (int x = 100; x < 140; ++x) {
        if (!showsColour(f, x, y, kBackground)) return false;
      }
    }
    return true;
  };

  desktop().warpPointer(120, 120);
  int seen = sink_->count();
  ASSERT_TRUE(sink_->waitForFrames(2, seen));
  EXPECT_FALSE(regionIsBackground(sink_->last()));

  desktop().warpPointer(kParkX, kParkY);
  seen = sink_->count();
  ASSERT_TRUE(sink_->waitForFrames(2, seen));
  EXPECT_TRUE(regionIsBackground(sink_->last()));
}

TEST_F(CaptureEngineX11Test, StartingAgainLeavesOneStreamOnTheNewDisplay) {
  testsupport::LogCapture logs;
  CaptureEngine engine(sink_);
  ASSERT_EQ(engine.start(left_), std::nullopt);
  ASSERT_TRUE(sink_->waitForFrames(2));
  ASSERT_EQ(engine.start(right_), std::nullopt);

  // Every frame from now on is the right monitor's: the left stream is gone.
  std::atomic<int> leftFrames{0};
  const auto green = yuvOf(kGreen);
  sink_->setProbe([&](const I420FrameView& f) {
    if (std::abs(f.y[250 * f.strideY + 350] - green.y) <= 3) ++leftFrames;
  });
  const int seen = sink_->count();
  ASSERT_TRUE(sink_->waitForFrames(10, seen));
  engine.stop();
  EXPECT_EQ(leftFrames, 0);
  EXPECT_TRUE(showsColour(sink_->last(), 200, 110, kRed));
  EXPECT_EQ(logs.count("capture", "capture started: "), 2);
}

TEST_F(CaptureEngineX11Test, GoneDisplayCapturesTheFirstOne) {
  testsupport::LogCapture logs;
  ASSERT_TRUE(desktop().deleteMonitor("ktn-right"));
  CaptureEngine engine(sink_);
  ASSERT_EQ(engine.start(right_), std::nullopt);
  ASSERT_TRUE(sink_->waitForFrames(2));
  // The primary (left) monitor, while the log still names the id asked for.
  EXPECT_TRUE(showsColour(sink_->last(), 350, 250, kGreen));
  EXPECT_TRUE(logs.contains("capture", "capture started: display=" + std::to_string(right_) + " 640x480"));
}

// RandR can move or resize a display under a running capture (a mode change keeps its id): the
// frames follow it, at the size they had, within about a second.
TEST_F(CaptureEngineX11Test, MovedOrResizedDisplayIsFollowedAtTheSameFrameSize) {
  struct Case {
    const char* what;
    int x, y, w, h;
    int atX, atY;  // a frame pixel that must show `colour` once the display was followed
    uint32_t colour;
  };
  const Case cases[] = {
      {"moved onto the right half", 640, 0, 640, 480, 200, 110, kRed},
      {"shrunk to its top-left quarter (scaled up)", 0, 0, 320, 240, 350, 250, kBackground},
  };
  // The same name (so the same display id) at another place; its output cannot be in two.
  const auto redefine = [&](int x, int y, int w, int h) {
    return desktop().deleteMonitor("ktn-left") &&
           desktop().setMonitor("ktn-left", x, y, w, h, "screen", true);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(redefine(0, 0, 640, 480));
    CaptureEngine engine(sink_);
    ASSERT_EQ(engine.start(left_), std::nullopt);
    ASSERT_TRUE(sink_->waitForFrames(2, sink_->count()));
    ASSERT_TRUE(showsColour(sink_->last(), 350, 250, kGreen));

    ASSERT_TRUE(redefine(c.x, c.y, c.w, c.h));
    bool followed = false;
    for (int i = 0; i < 60 && !followed; ++i) {
      // Drawing wakes the capture; the still screen would only send its idle refresh.
      desktop().fillRect(1270, 470, 2, 2, i % 2 ? kBackground : kRed);
      const int seen = sink_->count();
      ASSERT_TRUE(sink_->waitForFrames(1, seen));
      followed = static_cast<bool>(showsColour(sink_->last(), c.atX, c.atY, c.colour));
      if (!followed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(followed) << showsColour(sink_->last(), c.atX, c.atY, c.colour).message();
    EXPECT_EQ(sink_->last().width, 640);
    EXPECT_EQ(sink_->last().height, 480);
    engine.stop();
  }
}

TEST_F(CaptureEngineX11Test, UnreadableFramesAreDroppedAndCaptureGoesOn) {
  CaptureEngine engine(sink_);
  ASSERT_EQ(engine.start(right_), std::nullopt);
  ASSERT_TRUE(sink_->waitForFrames(2));

  // The screen shrinks under the right monitor: its rectangle cannot be read any more.
  ASSERT_TRUE(desktop().crtcsOff());
  ASSERT_TRUE(desktop().xrandr("--fb 640x480"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a frame read before may still land
  const int frames = sink_->count();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sink_->count(), frames);
  EXPECT_TRUE(engine.isRunning());

  ASSERT_TRUE(desktop().xrandr("--fb 1280x480"));
  ASSERT_TRUE(desktop().crtcsOn());
  EXPECT_TRUE(sink_->waitForFrames(2, frames));
}

TEST_F(CaptureEngineX11Test, ServerGoneEndsTheCapture) {
  testsupport::LogCapture logs;
  CaptureEngine engine(sink_);
  ASSERT_EQ(engine.start(left_), std::nullopt);
  ASSERT_TRUE(sink_->waitForFrames(2));
  server().stop();
  for (int i = 0; i < 100 && logs.count("capture", "capture ended") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(logs.contains("capture", "capture ended: display server connection lost"));
  engine.stop();
  EXPECT_TRUE(logs.contains("capture", "stopCapture: display server connection lost"));
  EXPECT_EQ(engine.start(left_), CaptureError::serverUnavailable);
}

TEST_F(CaptureEngineX11Test, DarkDesktopHasNoDisplay) {
  ASSERT_TRUE(desktop().crtcsOff());
  CaptureEngine engine(sink_);
  EXPECT_EQ(engine.start(left_), CaptureError::noDisplay);
  EXPECT_FALSE(engine.isRunning());
  EXPECT_EQ(sink_->count(), 0);
}

TEST_F(CaptureEngineX11Test, FailedStartLeavesTheEngineIdle) {
  CaptureEngine engine(sink_);
  ASSERT_EQ(engine.start(left_), std::nullopt);
  {
    testsupport::ScopedEnv noServer("DISPLAY", ":32123");
    EXPECT_EQ(engine.start(left_), CaptureError::serverUnavailable);
  }
  EXPECT_FALSE(engine.isRunning());
  const int frames = sink_->count();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(sink_->count(), frames);
}

TEST_F(CaptureEngineX11Test, NoFrameAfterStopOrDestruction) {
  {
    CaptureEngine engine(sink_);
    ASSERT_EQ(engine.start(left_), std::nullopt);
    ASSERT_TRUE(sink_->waitForFrames(2));
    engine.stop();
    EXPECT_FALSE(engine.isRunning());
    const int frames = sink_->count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sink_->count(), frames);

    ASSERT_EQ(engine.start(left_), std::nullopt);
    ASSERT_TRUE(sink_->waitForFrames(2, frames));
  }
  // The engine let go of the sink with its capture thread.
  EXPECT_EQ(sink_.use_count(), 1);
  const int frames = sink_->count();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(sink_->count(), frames);
}

}  // namespace
}  // namespace kestrune
