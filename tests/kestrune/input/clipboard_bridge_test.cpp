/*
 * Checks how ClipboardBridge answers a copy request on the fake input chain. Each test primes the
 * fake clipboard and may script the focused application through clock.onSleep, which runs after
 * every asynchronous sleep the bridge takes. request() then measures the bridge's wait on the fake
 * clock. A pending selection is returned at once without any key. Otherwise the bridge posts the
 * focused window's copy shortcut and waits for the clipboard's change count to move, keeping to a
 * minimum wait and a deadline.
 */
#include "kestrune/input/clipboard_bridge.h"

#include <gtest/gtest.h>

#include "input_fakes.h"
#include "kestrune/input/input_injector.h"
#include "support/log_capture.h"

namespace {

class BridgeTest : public ::testing::Test {
 protected:
  // Runs one request and returns its text and how long it took on the fake clock.
  std::pair<std::string, double> request() {
    double start = clock.wallSeconds();
    // An empty optional becomes a marker string, so a dropped request fails the text comparison
    // instead of reading as empty text.
    std::string text = QCoro::waitFor(chain.bridge->handleCopyRequest()).value_or("<dropped>");
    return {text, clock.wallSeconds() - start};
  }

  inputtest::FakeInputChain chain;
  inputtest::FakeInputClock& clock = chain.clock;
  inputtest::FakeEventPoster* poster = chain.poster;
  inputtest::FakeClipboardSource* source = chain.source;
};

TEST_F(BridgeTest, AnImmediateCopyIsReturnedAfterTheMinimumWait) {
  source->set("old");
  // The focused application copies as soon as the shortcut arrives.
  clock.onSleep = [this] {
    // changeCount() is 1 only while the test's own set("old") is the sole change, and events exist
    // only once the shortcut is posted, so the copy happens exactly once and only after the keys.
    if (source->changeCount() == 1 && !poster->events().empty()) source->set("new selection");
  };
  auto [text, took] = request();
  EXPECT_EQ(text, "new selection");
  EXPECT_GE(took, 0.15 - 1e-9);
  // The upper bound allows one poll step past the minimum: the change is only noticed at a poll.
  EXPECT_LE(took, 0.18 + 1e-9);
  // Control-C went out.
  auto e = poster->events();
  // Four events: each of the two keys is pressed and later released.
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].keysym, 0xffe3u);
  EXPECT_EQ(e[1].keysym, 0x63u);
}

TEST_F(BridgeTest, WithoutAChangeThePreviousTextComesBackAtTheDeadline) {
  source->set("previous");
  auto [text, took] = request();
  EXPECT_EQ(text, "previous");
  EXPECT_GE(took, 0.5 - 1e-9);
  EXPECT_LE(took, 0.53 + 1e-9);
}

TEST_F(BridgeTest, ALateChangeEndsTheWaitAtTheNextPoll) {
  // Assigning text directly leaves the change count at zero, so only the scripted set() below
  // counts as a change.
  source->text = "old";
  int polls = 0;
  clock.onSleep = [&] {
    // The change lands after the eighth sleep, and the bridge returns with no further sleep, so
    // the elapsed time is exactly that sleep's end.
    if (++polls == 8) source->set("late");  // at 0.24 s
  };
  auto [text, took] = request();
  EXPECT_EQ(text, "late");
  EXPECT_NEAR(took, 0.24, 1e-6);
}

TEST_F(BridgeTest, LogsUserPerceivedCharactersAndAnswersEmptyWithoutText) {
  testsupport::LogCapture logs;
  source->text =
      "e\xCC\x81\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!";  // e + combining acute, thumbs up + skin tone, !
  EXPECT_EQ(request().first, source->text);
  // Two combining sequences plus "!" log as 3, so the count is of user-perceived characters, not
  // code points or bytes.
  EXPECT_TRUE(logs.contains("clipboard", "copy-request → 3 chars"));

  source->text.clear();
  EXPECT_EQ(request().first, "");
  EXPECT_TRUE(logs.contains("clipboard", "copy-request → 0 chars"));
}

// What the user has selected is the answer, read without sending the application any key.
TEST_F(BridgeTest, ASelectionIsReturnedAtOnceWithoutAKey) {
  source->set("old clipboard");
  source->selected = "selected in a terminal";
  testsupport::LogCapture logs;
  auto [text, took] = request();
  EXPECT_EQ(text, "selected in a terminal");
  EXPECT_LT(took, kestrune::ClipboardBridge::kMinimumWait);
  EXPECT_TRUE(poster->events().empty());
  // "selected in a terminal" is 22 characters, so the logged count is of the selection that was
  // returned.
  EXPECT_TRUE(logs.contains("clipboard", "copy-request → 22 chars"));
}

// Without a selection the shortcut is the one the focused window takes.
TEST_F(BridgeTest, TheShortcutFollowsTheFocusedWindow) {
  struct Case {
    kestrune::CopyShortcut shortcut;
    std::vector<uint32_t> presses;
  };
  const Case cases[] = {
      {kestrune::CopyShortcut::controlC, {0xffe3, 'c'}},
      {kestrune::CopyShortcut::controlShiftC, {0xffe3, 0xffe1, 'c'}},
      {kestrune::CopyShortcut::none, {}},
  };
  // Each case resets the recorder and the clipboard. With CopyShortcut::none no key is posted, and
  // the unchanged "previous" text still comes back at the deadline.
  for (const Case& c : cases) {
    poster->focusedCopyShortcut = c.shortcut;
    poster->clear();
    source->set("previous");
    EXPECT_EQ(request().first, "previous");
    std::vector<uint32_t> presses;
    int releases = 0;
    for (const auto& e : poster->events()) {
      if (e.kind == inputtest::Posted::key && e.down) presses.push_back(e.keysym);
      if (e.kind == inputtest::Posted::key && !e.down) ++releases;
    }
    EXPECT_EQ(presses, c.presses);
    // Every pressed key must also be released, whatever the shortcut.
    EXPECT_EQ(releases, static_cast<int>(c.presses.size()));
  }
}

}  // namespace
