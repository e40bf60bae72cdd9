// Filtering, naming and ordering of the display list, apart from any display server.
#include "kestrune/media/display_manager.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using PD = DisplayManager::PlatformDisplay;

// Builds an active 1920x1080 platform display with the given id, name and flags, leaving position
// and mode fields at their defaults so a test can set them afterwards.
PD display(uint32_t id, std::string name, bool primary = false, bool active = true) {
  PD d;
  d.id = id;
  d.name = std::move(name);
  d.width = 1920;
  d.height = 1080;
  d.isPrimary = primary;
  d.active = active;
  return d;
}

// Keeps only the ids, in list order, so a case compares the filtering and ordering that arrange
// produced and nothing else.
std::vector<uint32_t> ids(const std::vector<tolvek::DisplayInfo>& list) {
  std::vector<uint32_t> out;
  for (const auto& d : list) out.push_back(d.id);
  return out;
}

TEST(DisplayManagerArrange, OrderAndFiltering) {
  struct Case {
    const char* what;
    std::vector<PD> input;
    std::vector<uint32_t> expected;
  };
  // Each case pins one rule of arrange. The last case shows ids compare as unsigned: 0x80000000
  // would be negative as a signed 32-bit value and would sort before 1. The Orvane cases show the
  // match is a case-sensitive substring test.
  const Case cases[] = {
      {"primary first even with the larger id", {display(3, "a"), display(90, "b", true)}, {90, 3}},
      {"non-primary by ascending id", {display(40, "a"), display(7, "b"), display(12, "c")}, {7, 12, 40}},
      {"inactive or asleep left out", {display(1, "a", true, false), display(2, "b")}, {2}},
      {"all asleep gives nothing", {display(1, "a", true, false), display(2, "b", false, false)}, {}},
      {"our virtual display left out", {display(5, "Orvane Portable"), display(6, "DP-1")}, {6}},
      {"any name containing Orvane left out", {display(5, "xOrvaney"), display(6, "DP-1")}, {6}},
      {"lower-case orvane is somebody else's", {display(5, "orvane lab"), display(6, "DP-1")}, {5, 6}},
      {"unsigned id order", {display(0x80000000u, "a"), display(1, "b")}, {1, 0x80000000u}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(DisplayManager::arrange(c.input)), c.expected) << c.what;
  }
}

TEST(DisplayManagerArrange, FillsEveryField) {
  PD d = display(77, "HDMI-1", true);
  d.x = -1920;
  d.y = 200;
  d.width = 1440;
  d.height = 900;
  d.modeWidth = 2880;
  d.modeHeight = 1800;
  // Every platform field maps onto DisplayInfo: x and y become globalX and globalY, the mode size
  // becomes pixelWidth and pixelHeight, and width and height stay the logical bounds.
  const auto list = DisplayManager::arrange({d});
  ASSERT_EQ(list.size(), 1u);
  tolvek::DisplayInfo expected;
  expected.id = 77;
  expected.name = "HDMI-1";
  expected.width = 1440;
  expected.height = 900;
  expected.globalX = -1920;
  expected.globalY = 200;
  expected.pixelWidth = 2880;
  expected.pixelHeight = 1800;
  expected.isPrimary = true;
  EXPECT_EQ(list[0], expected);
}

TEST(DisplayManagerArrange, WithoutModeThePixelSizeIsTheBoundsAndNamelessGetsANumber) {
  PD d = display(5, "");
  d.width = 1280;
  d.height = 720;
  // With no mode set, the pixel size falls back to the bounds, 1280x720, and the empty name
  // becomes "Display " plus the id.
  const auto list = DisplayManager::arrange({d});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Display 5");
  EXPECT_EQ(list[0].pixelWidth, 1280u);
  EXPECT_EQ(list[0].pixelHeight, 720u);
}

TEST(DisplayManagerFirstPrimary, PrimaryElseFirstElseNothing) {
  EXPECT_FALSE(DisplayManager::firstPrimary({}).has_value());
  const auto none = DisplayManager::arrange({display(9, "a"), display(4, "b")});
  EXPECT_EQ(DisplayManager::firstPrimary(none)->id, 4u);
  // Marking the second element primary in a list that is not sorted still returns that element, id
  // 9. So firstPrimary searches for the primary flag and takes the front only when none is set;
  // for an empty list it returns nothing.
  std::vector<tolvek::DisplayInfo> unsorted = none;
  unsorted[1].isPrimary = true;
  EXPECT_EQ(DisplayManager::firstPrimary(unsorted)->id, 9u);
}

}  // namespace
}  // namespace kestrune
