// The virtual display on a real X server (Xvfb), whose only CRTC can be switched off the way
// a closed lid or a disconnected screen leaves a desktop dark.
#include <signal.h>

#include <QProcess>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "kestrune/media/display_manager.h"
#include "kestrune/media/display_reconfig_watcher.h"
#include "kestrune/media/virtual_display_controller.h"
#include "kestrune/shims/virtual_display_shim.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/xvfb_test.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

class VirtualDisplayControllerX11Test : public testsupport::XvfbTest {
 protected:
  void TearDown() override {
    // The shim's display is process-wide: never let one test's display reach the next.
    KTNVirtualDisplayDestroy();
    XvfbTest::TearDown();
  }

  int portableMonitors() {
    const auto names = desktop().monitorNames();
    return static_cast<int>(std::count(names.begin(), names.end(), "Orvane Portable"));
  }

  VirtualDisplayController controller_;
};

TEST_F(VirtualDisplayControllerX11Test, ActiveDisplayMeansNoVirtualOne) {
  testsupport::LogCapture logs;
  controller_.reconcile(true);
  EXPECT_FALSE(KTNVirtualDisplayIsActive());
  EXPECT_EQ(portableMonitors(), 0);
  controller_.reconcile(false);
  EXPECT_EQ(logs.count("virtual-display"), 0);
}

TEST_F(VirtualDisplayControllerX11Test, DarkDesktopGetsOneVirtualDisplayThatIsNotListed) {
  testsupport::LogCapture logs;
  ASSERT_TRUE(desktop().crtcsOff());
  controller_.reconcile(true);

  ASSERT_TRUE(KTNVirtualDisplayIsActive());
  const uint32_t id = KTNVirtualDisplayCurrentID();
  EXPECT_EQ(id, desktop().atom("Orvane Portable"));
  EXPECT_TRUE(logs.contains("virtual-display", "virtual display created id=" + std::to_string(id)));
  EXPECT_EQ(logs.count("virtual-display", "virtual display mirror"), 0);  // the main display is dark
  EXPECT_EQ(portableMonitors(), 1);

  const auto all = DisplayManager::platformDisplays();
  ASSERT_TRUE(all.has_value());
  auto portable = std::find_if(all->begin(), all->end(), [&](const auto& d) { return d.id == id; });
  ASSERT_NE(portable, all->end());
  EXPECT_EQ(portable->name, "Orvane Portable");
  EXPECT_EQ(portable->x, 0);
  EXPECT_EQ(portable->y, 0);
  EXPECT_EQ(portable->width, 1920);
  EXPECT_EQ(portable->height, 1080);
  EXPECT_TRUE(DisplayManager::enumeratePhysical().empty());

  // Our own display does not count as a real one: nothing changes.
  controller_.reconcile(true);
  EXPECT_EQ(KTNVirtualDisplayCurrentID(), id);
  EXPECT_EQ(portableMonitors(), 1);
  EXPECT_EQ(logs.count("virtual-display", "virtual display created"), 1);
  EXPECT_EQ(logs.count("virtual-display", "virtual display torn down"), 0);
}

TEST_F(VirtualDisplayControllerX11Test, TakesOverALeftoverOfADeadProcess) {
  ASSERT_TRUE(desktop().setMonitor("Orvane Portable", 100, 100, 800, 600));
  ASSERT_TRUE(desktop().crtcsOff());
  controller_.reconcile(true);
  ASSERT_TRUE(KTNVirtualDisplayIsActive());
  EXPECT_EQ(portableMonitors(), 1);
  const auto all = DisplayManager::platformDisplays();
  ASSERT_TRUE(all.has_value());
  auto portable =
      std::find_if(all->begin(), all->end(), [](const auto& d) { return d.name == "Orvane Portable"; });
  ASSERT_NE(portable, all->end());
  EXPECT_EQ(portable->width, 1920);
  EXPECT_EQ(portable->x, 0);
}

TEST_F(VirtualDisplayControllerX11Test, TornDownWhenARealDisplayIsActiveAgain) {
  ASSERT_TRUE(desktop().crtcsOff());
  controller_.reconcile(true);
  ASSERT_TRUE(KTNVirtualDisplayIsActive());

  testsupport::LogCapture logs;
  ASSERT_TRUE(desktop().crtcsOn());
  controller_.reconcile(true);
  EXPECT_FALSE(KTNVirtualDisplayIsActive());
  EXPECT_EQ(KTNVirtualDisplayCurrentID(), 0u);
  EXPECT_EQ(portableMonitors(), 0);
  EXPECT_TRUE(logs.contains("virtual-display", "virtual display torn down (real=1 rdp=true)"));
}

TEST_F(VirtualDisplayControllerX11Test, TornDownWhenRemoteAccessIsSwitchedOff) {
  ASSERT_TRUE(desktop().crtcsOff());
  controller_.reconcile(true);
  ASSERT_TRUE(KTNVirtualDisplayIsActive());

  testsupport::LogCapture logs;
  controller_.reconcile(false);
  EXPECT_FALSE(KTNVirtualDisplayIsActive());
  EXPECT_EQ(portableMonitors(), 0);
  EXPECT_TRUE(logs.contains("virtual-display", "virtual display torn down (real=0 rdp=false)"));

  // Nothing to tear down any more: silent.
  logs.clear();
  controller_.reconcile(false);
  EXPECT_EQ(logs.count("virtual-display"), 0);
}

TEST_F(VirtualDisplayControllerX11Test, DestroyIfActiveRemovesIt) {
  ASSERT_TRUE(desktop().crtcsOff());
  controller_.reconcile(true);
  ASSERT_TRUE(KTNVirtualDisplayIsActive());
  controller_.destroyIfActive();
  EXPECT_FALSE(KTNVirtualDisplayIsActive());
  EXPECT_EQ(portableMonitors(), 0);
  controller_.destroyIfActive();
}

// The session's loop: every debounced change reconciles. Creating the display is itself a
// change, and must not create a second one.
TEST_F(VirtualDisplayControllerX11Test, ReconfigurationKeepsExactlyOneVirtualDisplay) {
  testsupport::LogCapture logs;
  std::mutex mutex;
  int changes = 0;
  auto watcher = DisplayReconfigWatcher::create([&] {
    controller_.reconcile(true);
    std::lock_guard lock(mutex);
    ++changes;
  });
  watcher->start();
  auto changesSeen = [&] {
    std::lock_guard lock(mutex);
    return changes;
  };
  auto waitUntil = [&](auto done) {
    for (int i = 0; i < 100 && !done(); ++i) std::this_thread::sleep_for(100ms);
    return done();
  };

  // The shim has no lock of its own: look at it under the controller's, like every caller.
  auto active = [&] {
    std::lock_guard lock(controller_.lock());
    return KTNVirtualDisplayIsActive();
  };

  ASSERT_TRUE(desktop().crtcsOff());
  ASSERT_TRUE(waitUntil(active));
  // The creation's own change comes through and is reconciled too.
  ASSERT_TRUE(waitUntil([&] { return changesSeen() >= 2; }));
  std::this_thread::sleep_for(DisplayReconfigWatcher::kDebounce * 3);
  EXPECT_EQ(portableMonitors(), 1);
  EXPECT_EQ(logs.count("virtual-display", "virtual display created"), 1);

  ASSERT_TRUE(desktop().crtcsOn());
  ASSERT_TRUE(waitUntil([&] { return !active(); }));
  EXPECT_EQ(portableMonitors(), 0);
  EXPECT_TRUE(logs.contains("virtual-display", "virtual display torn down (real=1 rdp=true)"));
  watcher.reset();
}

TEST_F(VirtualDisplayControllerX11Test, CreateFailureIsLoggedWithItsReason) {
  testsupport::ScopedEnv noServer("DISPLAY", ":32123");
  testsupport::LogCapture logs;
  controller_.reconcile(true);
  EXPECT_FALSE(KTNVirtualDisplayIsActive());
  EXPECT_TRUE(logs.contains("virtual-display", "virtual display create failed: cannot open the X display"));
}

TEST_F(VirtualDisplayControllerX11Test, ShimCreateReturnsTheExistingDisplay) {
  char error[64] = "untouched";
  const uint32_t id = KTNVirtualDisplayCreate(1920, 1080, 1, "Orvane Portable", error, sizeof error);
  ASSERT_NE(id, 0u);
  EXPECT_STREQ(error, "untouched");
  EXPECT_EQ(KTNVirtualDisplayCreate(1920, 1080, 2, "Orvane Portable", nullptr, 0), id);
  EXPECT_EQ(portableMonitors(), 1);
  KTNVirtualDisplayDestroy();
  KTNVirtualDisplayDestroy();
  EXPECT_FALSE(KTNVirtualDisplayIsActive());
}

TEST_F(VirtualDisplayControllerX11Test, ShimRejectsBadDescriptionsAndTruncatesTheReason) {
  struct Case {
    uint32_t width, height;
    const char* name;
  };
  for (const Case& c : {Case{0, 1080, "x"}, Case{1920, 0, "x"}, Case{40000, 1080, "x"}, Case{1920, 1080, ""},
                        Case{1920, 1080, nullptr}}) {
    char error[8] = {};
    EXPECT_EQ(KTNVirtualDisplayCreate(c.width, c.height, 1, c.name, error, sizeof error), 0u);
    EXPECT_EQ(std::strlen(error), sizeof error - 1);  // cut to the buffer, still terminated
    EXPECT_FALSE(KTNVirtualDisplayIsActive());
  }
}

TEST_F(VirtualDisplayControllerX11Test, MirrorTakesTheOtherDisplaysPlace) {
  ASSERT_TRUE(desktop().setMonitor("ktn-right", 960, 0, 960, 540));
  const uint32_t right = desktop().atom("ktn-right");
  const uint32_t id = KTNVirtualDisplayCreate(1920, 1080, 1, "Orvane Portable", nullptr, 0);
  ASSERT_NE(id, 0u);

  EXPECT_TRUE(KTNConfigureMirror(id, right));
  const auto all = DisplayManager::platformDisplays();
  ASSERT_TRUE(all.has_value());
  auto portable = std::find_if(all->begin(), all->end(), [&](const auto& d) { return d.id == id; });
  ASSERT_NE(portable, all->end());
  EXPECT_EQ(portable->x, 960);
  EXPECT_EQ(portable->width, 960);
  EXPECT_EQ(portable->height, 540);

  EXPECT_FALSE(KTNConfigureMirror(id, 0x7ffffff0));
  EXPECT_FALSE(KTNConfigureMirror(0x7ffffff0, right));
  EXPECT_FALSE(KTNConfigureMirror(id, id));
}

class VirtualDisplaySmallScreenTest : public VirtualDisplayControllerX11Test {
 protected:
  testsupport::XvfbServer::Options xvfbOptions() const override { return {1280, 480, 24, {}}; }
};

TEST_F(VirtualDisplaySmallScreenTest, CreatedEvenWhereTheScreenCannotGrow) {
  ASSERT_TRUE(desktop().crtcsOff());
  controller_.reconcile(true);
  EXPECT_TRUE(KTNVirtualDisplayIsActive());
  EXPECT_EQ(portableMonitors(), 1);
}

// A desktop whose screen shrank while dark: the virtual display grows it (Xvfb's screen can
// grow back up to the size it started with).
class VirtualDisplayGrownScreenTest : public VirtualDisplayControllerX11Test {
 protected:
  testsupport::XvfbServer::Options xvfbOptions() const override { return {2560, 1440, 24, {}}; }

  void SetUp() override {
    VirtualDisplayControllerX11Test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(desktop().crtcsOff());
    ASSERT_TRUE(desktop().xrandr("--fb 1280x800"));
    ASSERT_EQ(screenSize(), (std::pair<int, int>{1280, 800}));
  }

  // A host process brings up the virtual display (growing the screen) and is killed.
  void killAHostHoldingTheVirtualDisplay() {
    QProcess holder;
    holder.start(ORVANE_VIRTUAL_DISPLAY_HOLDER, {});
    ASSERT_TRUE(holder.waitForStarted(10000));
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_EQ(holder.readLine().trimmed().toStdString(), "created");
    ASSERT_EQ(portableMonitors(), 1);
    ASSERT_EQ(screenSize(), (std::pair<int, int>{1920, 1080}));
    ::kill(pid_t(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(10000));
    ASSERT_EQ(portableMonitors(), 1) << "the server removed the monitor itself";
  }

  std::pair<int, int> screenSize() {
    xcb_connection_t* c = desktop().connection();
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, desktop().root()), nullptr);
    std::pair<int, int> size{geometry ? geometry->width : 0, geometry ? geometry->height : 0};
    free(geometry);
    return size;
  }
};

// A killed host cannot remove its monitor; the next start does, and shrinks the screen back.
TEST_F(VirtualDisplayGrownScreenTest, ALeftoverOfAKilledHostIsRemovedAtTheNextStart) {
  killAHostHoldingTheVirtualDisplay();
  if (HasFatalFailure()) return;

  testsupport::LogCapture logs;
  ASSERT_TRUE(desktop().xrandr("--fb 2560x1440"));  // a real display is back: nothing to create
  ASSERT_TRUE(desktop().crtcsOn());
  controller_.reconcile(true);
  EXPECT_EQ(portableMonitors(), 0);
  EXPECT_FALSE(KTNVirtualDisplayIsActive());
  EXPECT_EQ(screenSize(), (std::pair<int, int>{2560, 1440}));  // resized since: left alone
  EXPECT_TRUE(logs.contains("virtual-display", "virtual display left by an earlier run removed"));
}

TEST_F(VirtualDisplayGrownScreenTest, TheScreenSizeComesBackAfterAKillAndAfterACleanExit) {
  killAHostHoldingTheVirtualDisplay();
  if (HasFatalFailure()) return;

  // Still dark: the next start removes the leftover, gives the size back, then grows it again
  // for a display of its own.
  controller_.reconcile(false);
  EXPECT_EQ(portableMonitors(), 0);
  EXPECT_EQ(screenSize(), (std::pair<int, int>{1280, 800}));
  controller_.reconcile(true);
  ASSERT_TRUE(KTNVirtualDisplayIsActive());
  EXPECT_EQ(portableMonitors(), 1);
  EXPECT_EQ(screenSize(), (std::pair<int, int>{1920, 1080}));

  controller_.destroyIfActive();
  EXPECT_EQ(portableMonitors(), 0);
  EXPECT_EQ(screenSize(), (std::pair<int, int>{1280, 800}));
}

// A size the user chose after we grew the screen is theirs: it stays.
TEST_F(VirtualDisplayGrownScreenTest, AScreenResizedSinceIsLeftAlone) {
  controller_.reconcile(true);
  ASSERT_TRUE(KTNVirtualDisplayIsActive());
  ASSERT_EQ(screenSize(), (std::pair<int, int>{1920, 1080}));
  ASSERT_TRUE(desktop().xrandr("--fb 2000x1200"));
  controller_.destroyIfActive();
  EXPECT_EQ(screenSize(), (std::pair<int, int>{2000, 1200}));
}

}  // namespace
}  // namespace kestrune
