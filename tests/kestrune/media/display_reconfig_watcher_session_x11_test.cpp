// The host session over the real display parts on Xvfb, wired through the application's own
// adapters: DisplayManager as its display source, CaptureEngine as its capture,
// DisplayReconfigWatcher and VirtualDisplayController. Everything else (signaling, peer, clock)
// stays the session tests' fakes.
#include <QCoreApplication>
#include <algorithm>
#include <thread>

#include "kestrune/app/environment/capture_engine_screen_capture.h"
#include "kestrune/app/environment/display_manager_source.h"
#include "kestrune/app/environment/display_reconfig_watch.h"
#include "kestrune/app/environment/virtual_display_control_x11.h"
#include "kestrune/media/display_reconfig_watcher.h"
#include "kestrune/media/recording_frame_sink.h"
#include "kestrune/session/fake_environment.h"
#include "kestrune/session/host_session.h"
#include "kestrune/shims/virtual_display_shim.h"
#include "support/log_capture.h"
#include "support/xvfb_test.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using sessiontest::FakeSignalChannel;
using sessiontest::FakeWorld;
using State = FakeWorld::State;

// The left and right halves are painted in these colours, so the luma at a frame's middle tells
// which monitor is being captured.
constexpr uint32_t kRed = 0xe01010;
constexpr uint32_t kGreen = 0x10c020;

// Frames reach the fake peer's source as the session wired them, and are recorded on the way.
class TeeSink final : public VideoFrameSink {
 public:
  TeeSink(std::shared_ptr<VideoFrameSink> peer, std::shared_ptr<testing::RecordingFrameSink> recorder)
      : peer_(std::move(peer)), recorder_(std::move(recorder)) {}
  // Hands each frame to the session's own sink first and then to the recorder, so the test sees
  // exactly the frames the peer got.
  void pushFrame(const I420FrameView& frame) override {
    peer_->pushFrame(frame);
    recorder_->pushFrame(frame);
  }

 private:
  std::shared_ptr<VideoFrameSink> peer_;
  std::shared_ptr<testing::RecordingFrameSink> recorder_;
};

class SessionOnRealDisplaysTest : public testsupport::XvfbTest {
 protected:
  testsupport::XvfbServer::Options xvfbOptions() const override { return {1280, 480, 24, {}}; }

  void SetUp() override {
    XvfbTest::SetUp();
    // When the base fixture skipped or failed there is no server to set monitors on, so the rest
    // of SetUp is left out.
    if (IsSkipped() || HasFatalFailure()) return;
    // The primary monitor has the larger id and no output of its own.
    ASSERT_TRUE(desktop().setMonitor("ktn-left", 0, 0, 640, 480, "screen"));
    ASSERT_TRUE(desktop().setMonitor("ktn-right", 640, 0, 640, 480, "none", true));
    left_ = desktop().atom("ktn-left");
    right_ = desktop().atom("ktn-right");
    desktop().fillRect(0, 0, 640, 480, kGreen);
    desktop().fillRect(640, 0, 640, 480, kRed);
    // Parks the pointer at a corner, away from the middle pixel that capturing() samples on either
    // monitor.
    desktop().warpPointer(0, 0);

    // Starts from the fake world's environment and swaps in the real display list, capture,
    // reconfiguration watcher and virtual display. makeCapture wraps the session's sink in a
    // TeeSink, so recorder_ shares every captured frame.
    HostEnvironment env = world_->environment();
    env.displays = std::make_shared<DisplayManagerSource>();
    env.makeCapture = [recorder = recorder_](std::shared_ptr<VideoFrameSink> source) {
      return std::make_unique<CaptureEngineScreenCapture>(
          std::make_shared<TeeSink>(std::move(source), recorder));
    };
    env.makeReconfigWatcher = [](std::function<void()> onChange) {
      return std::make_unique<DisplayReconfigWatch>(std::move(onChange));
    };
    env.makeVirtualDisplay = [] { return std::make_unique<VirtualDisplayControlX11>(); };
    session_ = std::make_unique<HostSession>(std::move(env));
    session_->setOnStatus(world_->statusRecorder());
    session_->setInputRouter(std::make_shared<sessiontest::FakeRouter>(world_));
  }

  // The fake world's resources are released, then the session goes, then any virtual display is
  // destroyed, all before the base TearDown stops the X server.
  void TearDown() override {
    world_->releaseAll();
    session_.reset();
    KTNVirtualDisplayDestroy();
    XvfbTest::TearDown();
  }

  void startListening() {
    session_->start();
    // Listening means waitingForViewer, exactly one start of the newest LAN listener, and a
    // connected relay.
    ASSERT_TRUE(world_->waitFor([](const State& s) {
      return s.status() == SessionStatus::waitingForViewer && !s.lanListeners.empty() &&
             s.lanListeners.back().starts == 1 && !s.relays.empty() && s.relays.back()->connected;
    }));
  }

  void serveLanViewer() {
    channel_ = std::make_shared<FakeSignalChannel>(world_, "local", true);
    world_->offerLanChannel(channel_);
    channel_->deliver(SignalChannelEvent::viewerReady());
    // The viewer counts as served once exactly one offer has gone out on the channel and the
    // status is viewerConnected.
    ASSERT_TRUE(world_->waitFor([&](const State& s) {
      return channel_->offersSentLocked() == 1 && s.status() == SessionStatus::viewerConnected;
    }));
  }

  // The last displays-list the viewer got: (ids in order, currentId).
  std::pair<std::vector<uint32_t>, std::optional<uint32_t>> lastList() {
    // Walks every host message in order and overwrites the result at each DisplaysList, so the
    // newest list wins. If none was sent, the ids are empty and currentId has no value.
    return world_->read([](State& s) {
      std::pair<std::vector<uint32_t>, std::optional<uint32_t>> out;
      for (const auto& m : s.lastPeer()->hostMessages) {
        if (auto* list = std::get_if<tolvek::host::DisplaysList>(&m)) {
          out.first.clear();
          for (const auto& d : list->displays) out.first.push_back(d.id);
          out.second = list->currentId;
        }
      }
      return out;
    });
  }
  int listsSent() {
    return world_->read([](State& s) {
      return static_cast<int>(
          std::count_if(s.lastPeer()->hostMessages.begin(), s.lastPeer()->hostMessages.end(),
                        [](const auto& m) { return std::holds_alternative<tolvek::host::DisplaysList>(m); }));
    });
  }
  bool waitForLists(int n) {
    // Polls every 100 ms for at most 100 rounds, about 10 s.
    for (int i = 0; i < 100 && listsSent() < n; ++i) std::this_thread::sleep_for(100ms);
    return listsSent() >= n;
  }
  // The newest frames show `rgb` in their middle.
  bool capturing(uint32_t rgb) {
    // Counts the frames first, then waits for two more, so the frame checked was captured after
    // this call. It passes when the middle luma is within 3 of the colour's.
    const int seen = recorder_->count();
    if (!recorder_->waitForFrames(2, seen)) return false;
    const auto f = recorder_->last();
    return std::abs(f.yAt(f.width / 2, f.height / 2) - testing::yuvOf(rgb).y) <= 3;
  }

  testsupport::LogCapture logs_;
  std::shared_ptr<FakeWorld> world_ = std::make_shared<FakeWorld>();
  std::shared_ptr<testing::RecordingFrameSink> recorder_ = std::make_shared<testing::RecordingFrameSink>();
  std::unique_ptr<HostSession> session_;
  std::shared_ptr<FakeSignalChannel> channel_;
  uint32_t left_ = 0;
  uint32_t right_ = 0;
};

// ktn-right is primary, so it is captured first and heads the list. Deleting it must give exactly
// one fallback to ktn-left, one new list {left} with current left, and green frames. The wait of
// three debounce intervals shows no second list or fallback follows.
TEST_F(SessionOnRealDisplaysTest, CapturedMonitorDeletedFallsBackOnce) {
  startListening();
  serveLanViewer();
  EXPECT_TRUE(logs_.contains("host-session", "capturing display " + std::to_string(right_) + " via local"));
  EXPECT_TRUE(capturing(kRed));
  world_->fireChannelOpen(0);
  ASSERT_TRUE(waitForLists(1));
  EXPECT_EQ(lastList(), std::pair(std::vector<uint32_t>{right_, left_}, std::optional<uint32_t>(right_)));

  ASSERT_TRUE(desktop().deleteMonitor("ktn-right"));
  ASSERT_TRUE(waitForLists(2));
  EXPECT_EQ(lastList(), std::pair(std::vector<uint32_t>{left_}, std::optional<uint32_t>(left_)));
  EXPECT_TRUE(capturing(kGreen));
  std::this_thread::sleep_for(DisplayReconfigWatcher::kDebounce * 3);
  EXPECT_EQ(logs_.count("host-session", "current display gone → fallback to " + std::to_string(left_)), 1);
  EXPECT_EQ(listsSent(), 2);
  // One active display the whole time: no virtual one.
  EXPECT_EQ(logs_.count("virtual-display"), 0);
}

TEST_F(SessionOnRealDisplaysTest, ViewerSwitchesBetweenMonitors) {
  startListening();
  serveLanViewer();
  world_->fireChannelOpen(0);
  ASSERT_TRUE(waitForLists(1));
  // A "switch:<id>" input message moves capture to that display and sends a new list. An unknown
  // id only logs: the list count stays at 2 and capture stays on green.
  world_->fireInputData(0, "switch:" + std::to_string(left_));
  ASSERT_TRUE(waitForLists(2));
  EXPECT_EQ(lastList().second, left_);
  EXPECT_TRUE(capturing(kGreen));
  world_->fireInputData(0, "switch:12345");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(logs_.contains("host-session", "set-display id 12345 not found"));
  EXPECT_EQ(listsSent(), 2);
  EXPECT_TRUE(capturing(kGreen));
}

TEST_F(SessionOnRealDisplaysTest, DarkDesktopGetsTheVirtualDisplayWhileListening) {
  startListening();
  ASSERT_TRUE(desktop().crtcsOff());
  // Counts the monitors carrying the virtual display's name. With every CRTC off, the listening
  // session must create exactly one. stop() must remove it, and each side polls for up to about 10
  // s.
  auto portableMonitors = [&] {
    const auto names = desktop().monitorNames();
    return std::count(names.begin(), names.end(), "Orvane Portable");
  };
  for (int i = 0; i < 100 && portableMonitors() == 0; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(portableMonitors(), 1);
  EXPECT_EQ(logs_.count("virtual-display", "virtual display created"), 1);

  session_->stop();
  for (int i = 0; i < 100 && portableMonitors() == 1; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(portableMonitors(), 0);
  EXPECT_TRUE(logs_.contains("virtual-display", "virtual display torn down (real=0 rdp=false)"));
}

}  // namespace
}  // namespace kestrune

// The session's thread mailbox needs a Qt application object.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
