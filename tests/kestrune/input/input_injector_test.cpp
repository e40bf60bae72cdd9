/*
 * Tests InputInjector against a recording FakeEventPoster and a FakeInputClock that moves only
 * when advanced. The static mapping helpers turn display fractions into global points and pixels.
 * The instance methods track held buttons for drag flags, count multi-clicks by time, distance and
 * button, and clamp and invert scrolling. They also split typed text into 20-unit chunks under a
 * 4,096-unit limit, resolve key names and rate-limit desktop switches. The last tests show typing
 * halting on a stop token and destruction releasing buttons still down.
 */
#include "kestrune/input/input_injector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "input_fakes.h"
#include "support/log_capture.h"

using inputtest::Posted;
using kestrune::InputInjector;
using tolvek::DisplayInfo;
using tolvek::MouseButton;

namespace {

// Builds a display of w by h points at a global origin, with id and name fixed.
DisplayInfo display(int32_t x = 0, int32_t y = 0, int32_t w = 1000, int32_t h = 800) {
  DisplayInfo d;
  d.id = 1;
  d.name = "test";
  d.width = w;
  d.height = h;
  d.globalX = x;
  d.globalY = y;
  d.pixelWidth = static_cast<uint32_t>(w * 2);  // pixel sizes must play no part
  d.pixelHeight = static_cast<uint32_t>(h * 2);
  return d;
}

class InjectorTest : public ::testing::Test {
 protected:
  InjectorTest() {
    auto p = std::make_unique<inputtest::FakeEventPoster>();
    poster = p.get();
    injector = std::make_unique<InputInjector>(std::move(p), clock);
  }
  std::vector<Posted> buttons() const {
    std::vector<Posted> out;
    for (const Posted& p : poster->events()) {
      if (p.kind == Posted::button) out.push_back(p);
    }
    return out;
  }

  inputtest::FakeInputClock clock;
  inputtest::FakeEventPoster* poster = nullptr;
  std::unique_ptr<InputInjector> injector;
};

// Fractions are clamped to 0..1, then scaled and offset. For example, 0.25 on a 1920-wide display
// at -1920 gives -1920 + 480 = -1440. 1.5 clamps to 1, giving 100 + 1000 = 1100, and NaN falls to
// the display's origin.
TEST(InjectorMapping, ClampsFractionsAndMapsToGlobalPoints) {
  struct Case {
    double fx, fy;
    DisplayInfo d;
    double x, y;
  } cases[] = {
      {-0.2, 0, display(100, 50), 100, 50},
      {1.5, 1.5, display(100, 50), 1100, 850},
      {0.5, 0.5, display(0, -900, 1440, 900), 720, -450},
      {0.25, 0.75, display(-1920, 0, 1920, 1080), -1440, 810},
      {0.3333, 0, display(0, 0, 1000, 10), 333.3, 0},  // not rounded
      {std::nan(""), 0.0, display(10, 10), 10, 10},
  };
  for (const Case& c : cases) {
    InputInjector::Point p = InputInjector::mapPoint(c.fx, c.fy, c.d);
    EXPECT_DOUBLE_EQ(p.x, c.x) << c.fx;
    EXPECT_DOUBLE_EQ(p.y, c.y) << c.fy;
  }
}

// pixelFor truncates toward the lower pixel and clamps to the last row and column. The far edge
// 3200 becomes 3199 and 1024 becomes 1023, so a point on the display's boundary never lands on its
// neighbour.
TEST(InjectorMapping, PixelStaysOnTheStreamedDisplay) {
  DisplayInfo d = display(1920, 0, 1280, 1024);
  EXPECT_EQ(InputInjector::pixelFor({1920 + 1280, 1024}, d), std::make_pair(1920 + 1279, 1023));
  EXPECT_EQ(InputInjector::pixelFor({2000.9, 511.5}, d), std::make_pair(2000, 511));
  EXPECT_EQ(InputInjector::pixelFor({1920, 0}, d), std::make_pair(1920, 0));
}

// 0.5 × 1000 + 100 = 600 and 0.25 × 800 + 200 = 400. The move carries no button, and a flush is
// posted after it.
TEST_F(InjectorTest, MovePostsOnePlainMoveAtTheMappedPixel) {
  injector->mouseMove(0.5, 0.25, display(100, 200));
  auto events = poster->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Posted::move);
  EXPECT_EQ(events[0].x, 600);
  EXPECT_EQ(events[0].y, 400);
  EXPECT_FALSE(events[0].mouseButton);
  EXPECT_EQ(poster->all().back().kind, Posted::flush);
}

TEST_F(InjectorTest, MovesWhileAButtonIsHeldAreDrags) {
  DisplayInfo d = display();
  // The drag flag is the most recently pressed button still held. Once left is released, moves
  // report the right button again, and once both are up they report none.
  injector->mouseDown(0.1, 0.1, MouseButton::right, d);
  injector->mouseMove(0.2, 0.2, d);
  injector->mouseDown(0.2, 0.2, MouseButton::left, d);
  injector->mouseMove(0.3, 0.3, d);
  injector->mouseUp(0.3, 0.3, MouseButton::left, d);
  injector->mouseUp(0.4, 0.4, MouseButton::right, d);
  injector->mouseMove(0.5, 0.5, d);

  std::vector<std::optional<MouseButton>> drags;
  for (const Posted& p : poster->events()) {
    if (p.kind == Posted::move) drags.push_back(p.mouseButton);
  }
  // The press's own carrier move comes before the button is added; the release's while held.
  std::vector<std::optional<MouseButton>> expected = {
      std::nullopt,      MouseButton::right, MouseButton::right, MouseButton::left,
      MouseButton::left, MouseButton::right, std::nullopt};
  EXPECT_EQ(drags, expected);
}

// A press continues the count when it comes within 0.5 s (0.499 continues, 0.501 restarts) and
// under 4 points away (3.9 continues, 4.0 restarts). It must also use the same button as the last
// press. The count stops at 3, and the first step waits a full second so it starts at 1.
TEST_F(InjectorTest, MultiClickCountsFollowTimeDistanceAndButton) {
  DisplayInfo d = display(0, 0, 1000, 1000);  // one point per thousandth
  struct Step {
    double advance;
    double x;
    MouseButton button;
    int64_t expected;
  } steps[] = {
      {1.0, 0.500, MouseButton::left, 1},     {0.2, 0.500, MouseButton::left, 2},
      {0.2, 0.500, MouseButton::left, 3},     {0.2, 0.500, MouseButton::left, 3},  // capped at 3
      {0.2, 0.504, MouseButton::left, 1},                                          // 4.0 points away restarts
      {0.2, 0.5079, MouseButton::left, 2},   // 3.9 points away continues
      {0.2, 0.5079, MouseButton::right, 1},  // another button
      {0.2, 0.5079, MouseButton::right, 2},   {0.501, 0.5079, MouseButton::right, 1},  // too slow
      {0.499, 0.5079, MouseButton::right, 2},
  };
  int i = 0;
  for (const Step& s : steps) {
    clock.advance(s.advance);
    injector->mouseClick(s.x, 0.5, s.button, d);
    EXPECT_EQ(injector->clickState(), s.expected) << "step " << i;
    ++i;
  }
  // Press and release of a click carry the same count.
  auto b = buttons();
  // Each mouseClick posts exactly one press and one release.
  ASSERT_EQ(b.size(), 2 * std::size(steps));
  for (size_t k = 0; k < std::size(steps); ++k) {
    EXPECT_TRUE(b[2 * k].down);
    EXPECT_FALSE(b[2 * k + 1].down);
    EXPECT_EQ(b[2 * k].clickState, steps[k].expected);
    EXPECT_EQ(b[2 * k + 1].clickState, steps[k].expected);
  }
}

// The second press comes 0.1 s after the first at the same spot, so it counts 2. The release
// reports that count even though it lands far away.
TEST_F(InjectorTest, ReleaseCarriesTheLastPressCountEvenAfterMovingAway) {
  DisplayInfo d = display();
  injector->mouseDown(0.5, 0.5, MouseButton::left, d);
  injector->mouseUp(0.5, 0.5, MouseButton::left, d);
  clock.advance(0.1);
  injector->mouseDown(0.5, 0.5, MouseButton::left, d);
  injector->mouseUp(0.9, 0.9, MouseButton::left, d);
  auto b = buttons();
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[2].clickState, 2);
  EXPECT_EQ(b[3].clickState, 2);
  EXPECT_FALSE(b[3].down);
}

// Scrolling posts dy on the vertical axis and dx on the horizontal, each negated and clamped to
// ±1000. Vertical goes first as its own event, and a zero axis posts nothing. For example, (3, -2)
// gives vertical 2 then horizontal -3, and INT32_MIN clamps before negation, giving 1000.
TEST_F(InjectorTest, ScrollClampsAndInvertsBothAxes) {
  struct Case {
    int32_t dx, dy;
    std::vector<std::pair<int32_t, int32_t>> posted;  // (vertical, horizontal) per event
  } cases[] = {
      {0, 5000, {{-1000, 0}}},
      {0, 0, {}},
      {3, -2, {{2, 0}, {0, -3}}},
      {-7, 0, {{0, 7}}},
      {INT32_MIN, INT32_MAX, {{-1000, 0}, {0, 1000}}},
  };
  for (const Case& c : cases) {
    poster->clear();
    injector->scroll(c.dx, c.dy);
    std::vector<std::pair<int32_t, int32_t>> got;
    for (const Posted& p : poster->events()) got.emplace_back(p.vertical, p.horizontal);
    EXPECT_EQ(got, c.posted) << c.dx << "," << c.dy;
  }
}

// 4,100 units are cut to 4,096 = 204 × 20 + 16, so 205 text events are posted, the last holding 16
// characters.
TEST_F(InjectorTest, LongTextIsTruncatedAndPostedInChunksOfTwenty) {
  testsupport::LogCapture logs;
  injector->typeText(std::string(4100, 'x'));
  EXPECT_TRUE(logs.contains("input", "typeText too long (4100 units), truncated"));
  auto events = poster->events();
  ASSERT_EQ(events.size(), 205u);
  for (size_t i = 0; i < 204; ++i) EXPECT_EQ(events[i].characters.size(), 20u);
  EXPECT_EQ(events[204].characters.size(), 16u);
}

// Exactly 4,096 units pass without a log line. The empty string adds no event, so the count stays
// at the 205 from the first call.
TEST_F(InjectorTest, TextUpToTheLimitIsNotLoggedAndEmptyTextPostsNothing) {
  testsupport::LogCapture logs;
  injector->typeText(std::string(4096, 'x'));
  injector->typeText("");
  EXPECT_EQ(logs.count("input"), 0);
  EXPECT_EQ(poster->events().size(), 205u);
}

// The emoji takes two UTF-16 units, units 19 and 20. The first chunk ends before it at 19
// characters, and the pair opens the next chunk. In the second call, 4,095 units plus the pair
// make 4,097, so the whole pair is dropped.
TEST_F(InjectorTest, SurrogatePairsAreNeverSplitOrTruncatedIntoHalves) {
  // 19 units, then a pair straddling the 20-unit boundary.
  injector->typeText(std::string(19, 'a') + "😀" + "é日Ж");
  auto events = poster->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].characters, std::u32string(19, U'a'));
  EXPECT_EQ(events[1].characters, U"😀é日Ж");

  // A pair cut by the 4,096-unit limit is dropped rather than typed as half a character.
  poster->clear();
  injector->typeText(std::string(4095, 'b') + "😀");
  std::u32string typed;
  for (const Posted& p : poster->events()) typed += p.characters;
  EXPECT_EQ(typed, std::u32string(4095, U'b'));
}

// Names are matched case-sensitively, and "Enter" and "Return" give the same key. Copy and Paste
// hold 0xffe3 around their letter, releasing in reverse order. An unknown name posts nothing.
TEST_F(InjectorTest, NamedKeysCopyPasteAndUnknownNames) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, bool>> keys;
  } cases[] = {
      {"Enter", {{0xff0d, true}, {0xff0d, false}}},
      {"Return", {{0xff0d, true}, {0xff0d, false}}},
      {"Delete", {{0xffff, true}, {0xffff, false}}},
      {" ", {{0x20, true}, {0x20, false}}},
      {"Copy", {{0xffe3, true}, {0x63, true}, {0x63, false}, {0xffe3, false}}},
      {"Paste", {{0xffe3, true}, {0x76, true}, {0x76, false}, {0xffe3, false}}},
      {"enter", {}},
      {"copy", {}},
  };
  for (const Case& c : cases) {
    poster->clear();
    testsupport::LogCapture logs;
    injector->pressKey(c.name);
    std::vector<std::pair<uint32_t, bool>> got;
    for (const Posted& p : poster->events()) got.emplace_back(p.keysym, p.down);
    EXPECT_EQ(got, c.keys) << c.name;
    // The "unknown key" log appears exactly when nothing was posted.
    EXPECT_EQ(logs.contains("input", std::string("unknown key: ") + c.name), c.keys.empty()) << c.name;
  }
}

// Times are from the last posted switch. A switch 0.1 s later is dropped, one 0.12 s later is
// posted, and MissionControl posts the overview move.
TEST_F(InjectorTest, DesktopSwitchesAreSpacedByATwelfthOfASecond) {
  injector->pressKey("SpaceNext");
  clock.advance(0.1);
  injector->pressKey("SpaceNext");  // too soon: dropped
  clock.advance(0.02);
  injector->pressKey("SpacePrev");
  clock.advance(0.2);
  injector->pressKey("MissionControl");
  std::vector<kestrune::DesktopMove> moves;
  for (const Posted& p : poster->events()) moves.push_back(p.desktopMove);
  EXPECT_EQ(moves,
            (std::vector<kestrune::DesktopMove>{kestrune::DesktopMove::next, kestrune::DesktopMove::previous,
                                                kestrune::DesktopMove::overview}));
}

// The text that switchDesktop returns on failure is included in the log line.
TEST_F(InjectorTest, DesktopSwitchFailureIsLogged) {
  testsupport::LogCapture logs;
  poster->desktopFailure = "no desktops";
  injector->pressKey("SpaceNext");
  EXPECT_TRUE(logs.contains("input", "space switch osascript failed: no desktops"));
}

// A viewer that leaves mid-text: typing stops at the next chunk, each character already typed
// having been pressed and released whole.
TEST(InjectorStopping, TypingStopsBetweenChunksOnceAskedTo) {
  // Requests a stop right after recording the first chunk, so the injector sees the token set
  // before the second of its five 20-character chunks.
  class StopAfterFirstChunk : public inputtest::FakeEventPoster {
   public:
    void typeCharacters(std::u32string_view characters) override {
      FakeEventPoster::typeCharacters(characters);
      stop.request_stop();
    }
    std::stop_source stop;
  };
  auto owned = std::make_unique<StopAfterFirstChunk>();
  StopAfterFirstChunk* poster = owned.get();
  // This injector is built without the test clock.
  InputInjector injector(std::move(owned));
  injector.typeText(std::string(100, 'x'), poster->stop.get_token());
  std::vector<Posted> typed = poster->events();
  ASSERT_EQ(typed.size(), 1u);
  EXPECT_EQ(typed[0].characters, std::u32string(20, U'x'));
}

// Quitting during a drag: the button would stay down in the window system after we are gone.
TEST(InjectorStopping, DestructionLetsGoOfEveryButtonStillDown) {
  class KeepsRecord : public inputtest::FakeEventPoster {
   public:
    explicit KeepsRecord(std::vector<Posted>* record) : record_(record) {}
    // The poster is destroyed along with the injector, so copying events here also captures the
    // releases the injector posts while being destroyed.
    ~KeepsRecord() override { *record_ = events(); }

   private:
    std::vector<Posted>* record_;
  };
  std::vector<Posted> record;
  {
    InputInjector injector(std::make_unique<KeepsRecord>(&record));
    injector.mouseDown(0.5, 0.5, MouseButton::left, display());
    injector.mouseDown(0.5, 0.5, MouseButton::middle, display());
    injector.mouseUp(0.5, 0.5, MouseButton::middle, display());
    // The right button was never pressed, so this posts nothing. Only the still-held left button
    // is released at destruction.
    injector.releaseButton(MouseButton::right);  // not down: nothing to let up
  }
  std::vector<std::pair<MouseButton, bool>> buttons;
  for (const Posted& p : record) {
    if (p.kind == Posted::button) buttons.emplace_back(*p.mouseButton, p.down);
  }
  EXPECT_EQ(buttons, (std::vector<std::pair<MouseButton, bool>>{{MouseButton::left, true},
                                                                {MouseButton::middle, true},
                                                                {MouseButton::middle, false},
                                                                {MouseButton::left, false}}));
}

}  // namespace
