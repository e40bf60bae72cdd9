// The display list of a real X server (Xvfb), with monitors made the way users make them.
#include <xcb/randr.h>

#include "kestrune/media/display_manager.h"
#include "kestrune/platform/x11/edid_blob.h"
#include "support/scoped_env.h"
#include "support/xvfb_test.h"

namespace kestrune {
namespace {

class DisplayManagerX11Test : public testsupport::XvfbTest {
 protected:
  // A single 1280x480 screen, the size the single-screen test expects back.
  testsupport::XvfbServer::Options xvfbOptions() const override { return {1280, 480, 24, {}}; }
};

// The lone Xvfb output is listed once under the "screen" monitor's atom and name. primary() still
// returns it although nothing marks it primary. lookup finds it by id and finds nothing at id + 1.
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

// Xvfb's output has no EDID (the list above shows its connector name); given one, the display
// is listed under the product name it carries. The id stays the monitor's.
TEST_F(DisplayManagerX11Test, AMonitorWithAnEdidIsListedUnderItsProductName) {
  // Reads the first RandR output and writes an EDID property onto it through the fixture's
  // connection; the flush sends the request before enumeratePhysical reads the monitors.
  xcb_connection_t* c = desktop().connection();
  auto* res = xcb_randr_get_screen_resources_current_reply(
      c, xcb_randr_get_screen_resources_current(c, desktop().root()), nullptr);
  ASSERT_NE(res, nullptr);
  ASSERT_GE(xcb_randr_get_screen_resources_current_outputs_length(res), 1);
  const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(res)[0];
  // An xcb reply is heap memory owned by the caller, so it is freed once the output id is copied
  // out.
  free(res);
  // The descriptor tagged 0xfc is the EDID monitor name; the listed name drops its trailing
  // newline.
  const std::vector<uint8_t> edid = edidtest::baseBlock({{0, "", true}, {0xfc, "DELL U2720Q\n"}});
  xcb_randr_change_output_property(c, output, desktop().atom("EDID", false), XCB_ATOM_INTEGER, 8,
                                   XCB_PROP_MODE_REPLACE, static_cast<uint32_t>(edid.size()), edid.data());
  xcb_flush(c);

  const auto list = DisplayManager::enumeratePhysical();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "DELL U2720Q");
  EXPECT_EQ(list[0].id, desktop().atom("screen"));
}

TEST_F(DisplayManagerX11Test, PrimaryComesFirstEvenWithTheLargerId) {
  // Atoms are numbered in the order names are first seen: "ktn-left" gets the smaller id.
  ASSERT_TRUE(desktop().setMonitor("ktn-left", 0, 0, 640, 480, "screen"));
  // "none" gives ktn-right no output of its own, and the last argument makes it primary. arrange
  // therefore has to put it ahead of ktn-left despite its larger atom.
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

// Neither monitor is primary. ktn-b is named first, so it gets the smaller atom and comes first,
// and primary() falls back to it.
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
  // The exact name "Orvane Portable" is dropped. "orvane-lab" differs in case and is kept next to
  // the output's own "screen" monitor.
  EXPECT_EQ(names, (std::vector<std::string>{"screen", "orvane-lab"}));
}

TEST_F(DisplayManagerX11Test, DarkDesktopListsNothing) {
  ASSERT_TRUE(desktop().setMonitor("ktn-right", 640, 0, 640, 480, "none", true));
  // With every CRTC off no monitor is active, so the list is empty and there is no primary.
  // Turning them back on brings back both the screen monitor and ktn-right.
  ASSERT_TRUE(desktop().crtcsOff());
  EXPECT_TRUE(DisplayManager::enumeratePhysical().empty());
  EXPECT_FALSE(DisplayManager::primary().has_value());

  ASSERT_TRUE(desktop().crtcsOn());
  EXPECT_EQ(DisplayManager::enumeratePhysical().size(), 2u);
}

TEST(DisplayManagerNoServer, ListsNothing) {
  // DISPLAY points at a server number nothing listens on. All three queries come back empty
  // instead of failing, and platformDisplays has no value at all.
  testsupport::ScopedEnv noServer("DISPLAY", ":32123");
  EXPECT_TRUE(DisplayManager::enumeratePhysical().empty());
  EXPECT_FALSE(DisplayManager::primary().has_value());
  EXPECT_FALSE(DisplayManager::platformDisplays().has_value());
}

}  // namespace
}  // namespace kestrune
