// The display list of a real X server (Xvfb), with monitors made the way users make them.
#include "kestrune/media/display_manager.h"
#include "support/scoped_env.h"
#include "support/xvfb_test.h"

namespace kestrune {
namespace {

class DisplayManagerX11Test : public testsupport::XvfbTest {
 protected:
  testsupport::XvfbServer::Options xvfbOptions() const override { return {1280, 480, 24, {}}; }
};

TEST_F(DisplayManagerX11Test, SingleScreenIsTheOnlyDisplay) {
  const auto list = DisplayManager::enumeratePhysical();
  ASSERT_EQ(list.size(), 1u);
  tolvek::DisplayInfo expected;
  expected.id = desktop().atom("screen");
  expected.name = "screen";
  expected.width = 1280;
  expected.height = 480;
  expected.pixelWidth = 1280;
  expected.pixelHeight = 480;
  expected.isPrimary = false;  // Xvfb marks no output primary
  EXPECT_EQ(list[0], expected);
  EXPECT_EQ(DisplayManager::primary(), expected);
  EXPECT_EQ(DisplayManager::lookup(expected.id), expected);
  EXPECT_FALSE(DisplayManager::lookup(expected.id + 1).has_value());
}

TEST_F(DisplayManagerX11Test, PrimaryComesFirstEvenWithTheLargerId) {
  // Atoms are numbered in the order names are first seen: "ktn-left" gets the smaller id.
  ASSERT_TRUE(desktop().setMonitor("ktn-left", 0, 0, 640, 480, "screen"));
  ASSERT_TRUE(desktop().setMonitor("ktn-right", 640, 0, 640, 480, "none", true));
  const uint32_t left = desktop().atom("ktn-left");
  const uint32_t right = desktop().atom("ktn-right");
  ASSERT_LT(left, right);

  const auto list = DisplayManager::enumeratePhysical();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, right);
  EXPECT_TRUE(list[0].isPrimary);
  EXPECT_EQ(list[0].name, "ktn-right");
  EXPECT_EQ(list[0].globalX, 640);
  EXPECT_EQ(list[0].width, 640);
  EXPECT_EQ(list[0].pixelWidth, 640u);
  EXPECT_EQ(list[1].id, left);
  EXPECT_FALSE(list[1].isPrimary);
  EXPECT_EQ(DisplayManager::primary()->id, right);
  EXPECT_EQ(DisplayManager::lookup(left)->globalX, 0);
}

TEST_F(DisplayManagerX11Test, TwoNonPrimaryMonitorsByAscendingId) {
  ASSERT_TRUE(desktop().setMonitor("ktn-b", 640, 0, 640, 480));
  ASSERT_TRUE(desktop().setMonitor("ktn-a", 0, 0, 640, 480, "screen"));
  const auto list = DisplayManager::enumeratePhysical();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "ktn-b");
  EXPECT_EQ(list[1].name, "ktn-a");
  EXPECT_EQ(DisplayManager::primary()->name, "ktn-b");
}

TEST_F(DisplayManagerX11Test, OurVirtualDisplayIsNotListedButSimilarNamesAre) {
  ASSERT_TRUE(desktop().setMonitor("Orvane Portable", 0, 0, 640, 480));
  ASSERT_TRUE(desktop().setMonitor("orvane-lab", 640, 0, 640, 480));
  std::vector<std::string> names;
  for (const auto& d : DisplayManager::enumeratePhysical()) names.push_back(d.name);
  EXPECT_EQ(names, (std::vector<std::string>{"screen", "orvane-lab"}));
}

TEST_F(DisplayManagerX11Test, DarkDesktopListsNothing) {
  ASSERT_TRUE(desktop().setMonitor("ktn-right", 640, 0, 640, 480, "none", true));
  ASSERT_TRUE(desktop().crtcsOff());
  EXPECT_TRUE(DisplayManager::enumeratePhysical().empty());
  EXPECT_FALSE(DisplayManager::primary().has_value());

  ASSERT_TRUE(desktop().crtcsOn());
  EXPECT_EQ(DisplayManager::enumeratePhysical().size(), 2u);
}

TEST(DisplayManagerNoServer, ListsNothing) {
  testsupport::ScopedEnv noServer("DISPLAY", ":32123");
  EXPECT_TRUE(DisplayManager::enumeratePhysical().empty());
  EXPECT_FALSE(DisplayManager::primary().has_value());
  EXPECT_FALSE(DisplayManager::platformDisplays().has_value());
}

}  // namespace
}  // namespace kestrune
