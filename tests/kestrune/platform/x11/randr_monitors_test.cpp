/*
 * Runs queryRandrMonitors and displaysAsleep against an Xvfb screen, reshaping its RandR monitors
 * and CRTCs through desktop(). Each test checks what every RandrMonitor reports: its name atom and
 * text, whether it is lit and primary, its geometry, and the size of a mode it has to itself.
 */
#include "kestrune/platform/x11/randr_monitors.h"

#include <algorithm>

#include "support/xvfb_test.h"

namespace kestrune::x11 {
namespace {

class RandrMonitorsTest : public testsupport::XvfbTest {
 protected:
  // A 1280 by 480 screen at depth 24; every expected width, height and x offset below comes from
  // these numbers.
  testsupport::XvfbServer::Options xvfbOptions() const override { return {1280, 480, 24, {}}; }

  // Opens a new connection for each call, so each query sees the server's current state. A failed
  // open or query is recorded as a test failure and returns an empty list, which the caller's size
  // assertions then report.
  std::vector<RandrMonitor> query() {
    auto conn = XcbConnection::open();
    EXPECT_NE(conn, nullptr);
    if (!conn) return {};
    auto monitors = queryRandrMonitors(*conn);
    EXPECT_TRUE(monitors.has_value());
    return monitors.value_or(std::vector<RandrMonitor>{});
  }
  // The pointer points into `all` and is valid only while that vector lives; it is null when no
  // monitor has that name.
  static const RandrMonitor* find(const std::vector<RandrMonitor>& all, const std::string& name) {
    auto it = std::find_if(all.begin(), all.end(), [&](const RandrMonitor& m) { return m.nameText == name; });
    return it == all.end() ? nullptr : &*it;
  }
};

// With no monitors set, the server reports a single automatic monitor named "screen" that covers
// the whole 1280 by 480 mode.
TEST_F(RandrMonitorsTest, WholeScreenMonitorCarriesItsMode) {
  const auto monitors = query();
  ASSERT_EQ(monitors.size(), 1u);
  const RandrMonitor& m = monitors[0];
  EXPECT_EQ(m.nameText, "screen");
  EXPECT_EQ(m.name, desktop().atom("screen"));
  EXPECT_TRUE(m.automatic);
  EXPECT_TRUE(m.lit);
  EXPECT_EQ(m.outputs.size(), 1u);
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);
  EXPECT_EQ(m.width, 1280);
  EXPECT_EQ(m.height, 480);
  EXPECT_EQ(m.modeWidth, 1280);
  EXPECT_EQ(m.modeHeight, 480);
}

// "left" and "right" split the single 1280-wide CRTC in halves of 640, and "right" is made primary
// with no outputs. "beyond" starts at x 2000, past the screen.
TEST_F(RandrMonitorsTest, SplitScreenMonitorsAreLitWithoutAModeOfTheirOwn) {
  ASSERT_TRUE(desktop().setMonitor("left", 0, 0, 640, 480, "screen"));
  ASSERT_TRUE(desktop().setMonitor("right", 640, 0, 640, 480, "none", true));
  // A monitor beyond every CRTC shows nothing.
  ASSERT_TRUE(desktop().setMonitor("beyond", 2000, 0, 640, 480));
  const auto monitors = query();
  ASSERT_EQ(monitors.size(), 3u);
  const RandrMonitor* left = find(monitors, "left");
  const RandrMonitor* right = find(monitors, "right");
  const RandrMonitor* beyond = find(monitors, "beyond");
  ASSERT_TRUE(left && right && beyond);
  EXPECT_TRUE(left->lit);
  EXPECT_TRUE(right->lit);
  EXPECT_FALSE(beyond->lit);
  EXPECT_TRUE(right->primary);
  EXPECT_FALSE(left->primary);
  EXPECT_EQ(right->x, 640);
  EXPECT_EQ(right->width, 640);
  EXPECT_TRUE(right->outputs.empty());
  // The left one shares a 1280-wide CRTC: that mode is not its own size.
  EXPECT_EQ(left->modeWidth, 0);
  EXPECT_EQ(right->modeWidth, 0);
}

// Turns the CRTCs off and then on again in one test, so both directions of `lit` are checked
// against the same set of monitors.
TEST_F(RandrMonitorsTest, NothingIsLitWithEveryCrtcOff) {
  ASSERT_TRUE(desktop().setMonitor("right", 640, 0, 640, 480));
  ASSERT_TRUE(desktop().crtcsOff());
  for (const auto& m : query()) EXPECT_FALSE(m.lit) << m.nameText;

  ASSERT_TRUE(desktop().crtcsOn());
  const auto monitors = query();
  ASSERT_FALSE(monitors.empty());
  for (const auto& m : monitors) EXPECT_TRUE(m.lit) << m.nameText;
}

TEST_F(RandrMonitorsTest, XvfbHasNoDpmsSoItNeverSleeps) {
  auto conn = XcbConnection::open();
  ASSERT_NE(conn, nullptr);
  EXPECT_FALSE(displaysAsleep(*conn));
}

}  // namespace
}  // namespace kestrune::x11
