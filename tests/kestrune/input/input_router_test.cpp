/*
 * Drives InputRouter against the fake poster, clipboard source and injector of the input chain,
 * handing it raw JSON messages and checking what gets posted, sent back to the host, or logged.
 * Each test builds an InputContext whose callbacks only record into the fixture's sent, switches
 * and pushes, so effects are read back afterwards. handle() blocks until one message's task
 * finishes, while the ordering tests start several tasks first and wait later. The test of a
 * viewer that leaves stalls the injector's thread with its own job to keep messages queued.
 */
#include "kestrune/input/input_router.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <atomic>
#include <vector>

#include "input_fakes.h"
#include "kestrune/input/clipboard_bridge.h"
#include "kestrune/input/input_injector.h"
#include "support/log_capture.h"

using inputtest::Posted;
using kestrune::InputContext;

namespace {

// Display 7 spans x 100 to 1100 and y 0 to 500 in points, with twice that in pixels; the expected
// positions below come from the point size, e.g. x 0.5 gives 100 + 0.5 × 1000 = 600.
tolvek::DisplayInfo testDisplay() {
  tolvek::DisplayInfo d;
  d.id = 7;
  d.width = 1000;
  d.height = 500;
  d.globalX = 100;
  d.globalY = 0;
  d.pixelWidth = 2000;
  d.pixelHeight = 1000;
  return d;
}

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() { router = std::make_unique<kestrune::InputRouter>(chain.injector, chain.bridge); }

  // Without a display, currentDisplay stays unset, which the router treats as having nowhere to
  // put pointer or key input.
  InputContext context(bool withDisplay = true) {
    InputContext c;
    if (withDisplay) c.currentDisplay = testDisplay();
    c.sendHostMessage = [this](tolvek::HostMessage m) { sent.push_back(std::move(m)); };
    c.switchDisplay = [this](uint32_t id) -> QCoro::Task<> {
      switches.push_back(id);
      co_return;
    };
    c.pushDisplaysList = [this]() -> QCoro::Task<> {
      ++pushes;
      co_return;
    };
    return c;
  }
  void handle(const std::string& json, bool withDisplay = true) {
    QCoro::waitFor(router->handle(QByteArray::fromStdString(json), context(withDisplay)));
  }

  inputtest::FakeInputChain chain;
  inputtest::FakeEventPoster* poster = chain.poster;
  inputtest::FakeClipboardSource* source = chain.source;
  std::unique_ptr<kestrune::InputRouter> router;
  std::vector<tolvek::HostMessage> sent;
  std::vector<uint32_t> switches;
  int pushes = 0;
};

// A mouse-move padded with an unknown key to exactly `size` bytes.
std::string paddedMove(size_t size) {
  std::string head = R"({"kind":"mouse-move","x":0.5,"y":0.5,"pad":")";
  std::string tail = R"("})";
  // The pad fills whatever the head and closing quote leave, so the whole message is exactly size
  // bytes; the unknown pad key does not stop it decoding as a move.
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

// The limit is inclusive: 65536 bytes decode and post one move, while 65537 are dropped with no
// event and a log line giving the size.
TEST_F(RouterTest, MessagesOverSixtyFourKiBAreDroppedUndecoded) {
  testsupport::LogCapture logs;
  handle(paddedMove(65536));
  EXPECT_EQ(poster->events().size(), 1u);
  handle(paddedMove(65537));
  EXPECT_EQ(poster->events().size(), 1u);
  EXPECT_TRUE(logs.contains("input-router", "input msg too large (65537 bytes), dropped"));
}

TEST_F(RouterTest, UndecodableMessagesAreLoggedWithTheirSize) {
  testsupport::LogCapture logs;
  // Rejected in turn: text that is not JSON, an unknown kind, and a button name whose case does
  // not match ("Left").
  for (std::string bad :
       {"not json", R"({"kind":"mouse-wiggle"})", R"({"kind":"mouse-click","x":1,"y":1,"button":"Left"})"}) {
    handle(bad);
    EXPECT_TRUE(logs.contains("input-router", "bad input msg (" + std::to_string(bad.size()) + " bytes)"))
        << bad;
  }
  EXPECT_TRUE(poster->events().empty());
  EXPECT_TRUE(sent.empty());
}

TEST_F(RouterTest, EachKindReachesItsAction) {
  handle(R"({"kind":"mouse-move","x":0.5,"y":1})");
  handle(R"({"kind":"mouse-down","x":0,"y":0,"button":"right"})");
  handle(R"({"kind":"mouse-up","x":0,"y":0,"button":"right"})");
  handle(R"({"kind":"mouse-click","x":0.1,"y":0.2})");
  handle(R"({"kind":"scroll","dy":3})");
  handle(R"({"kind":"key","key":"Tab"})");
  handle(R"({"kind":"text","text":"hi"})");

  auto e = poster->events();
  // Seven messages yield twelve events: move 1, down 2 (move then button), up 2, click 3 (starting
  // with its move), scroll 1, key 2, text 1, which fixes the indexes checked below.
  ASSERT_EQ(e.size(), 12u);
  EXPECT_EQ(e[0].kind, Posted::move);
  // y 1 maps to 500, which is held to the last row 499 so the pointer stays on the display.
  EXPECT_EQ(std::make_pair(e[0].x, e[0].y), std::make_pair(600, 499));
  EXPECT_EQ(e[2].kind, Posted::button);
  EXPECT_EQ(e[2].mouseButton, tolvek::MouseButton::right);
  EXPECT_TRUE(e[2].down);
  EXPECT_EQ(e[4].kind, Posted::button);
  EXPECT_FALSE(e[4].down);
  EXPECT_EQ(std::make_pair(e[5].x, e[5].y), std::make_pair(200, 100));
  // The click named no button, so it uses left.
  EXPECT_EQ(e[6].mouseButton, tolvek::MouseButton::left);
  EXPECT_EQ(e[8].kind, Posted::scroll);
  // A positive dy is posted as a negative vertical step.
  EXPECT_EQ(e[8].vertical, -3);
  EXPECT_EQ(e[9].keysym, 0xff09u);
  EXPECT_EQ(e[11].kind, Posted::text);
  EXPECT_EQ(e[11].characters, U"hi");
}

TEST_F(RouterTest, WithoutADisplayOnlyPasteCopyAndDisplayChoiceAct) {
  testsupport::LogCapture logs;
  for (const char* needsDisplay :
       {R"({"kind":"mouse-move","x":0,"y":0})", R"({"kind":"mouse-click","x":0,"y":0})",
        R"({"kind":"mouse-down","x":0,"y":0})", R"({"kind":"mouse-up","x":0,"y":0})",
        R"({"kind":"text","text":"x"})", R"({"kind":"key","key":"Enter"})", R"({"kind":"scroll","dy":1})"}) {
    handle(needsDisplay, false);
  }
  EXPECT_TRUE(poster->events().empty());
  // Each of the seven display-bound kinds is dropped and logged once.
  EXPECT_EQ(logs.count("input-router", "input dropped (no display)"), 7);

  handle(R"({"kind":"paste-text","text":"pasted"})", false);
  handle(R"({"kind":"set-display","id":4294967295})", false);
  source->text = "clip";
  handle(R"({"kind":"copy-request"})", false);

  auto e = poster->events();
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e[0].characters, U"pasted");
  EXPECT_EQ(switches, std::vector<uint32_t>{4294967295u});  // passed on unchanged
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], tolvek::HostMessage(tolvek::host::Clipboard{"clip"}));
  // None of these messages asks for the display list, so pushDisplaysList is never called.
  EXPECT_EQ(pushes, 0);
}

TEST_F(RouterTest, CopyRequestIsAnsweredEvenWhenTheClipboardHasNoText) {
  // An unknown extra key does not stop the request, and with the source's text never set the reply
  // still comes, carrying an empty string.
  handle(R"({"kind":"copy-request","extra":1})");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], tolvek::HostMessage(tolvek::host::Clipboard{""}));
  // The copy shortcut went out first.
  auto e = poster->events();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[1].keysym, 0x63u);
}

TEST_F(RouterTest, InputIsPostedInArrivalOrderEvenWhileAnEarlierMessageIsStillTyping) {
  // Start several messages without waiting in between, the way the session starts one task per
  // message, then let them all finish.
  std::vector<QCoro::Task<>> tasks;
  tasks.push_back(router->handle(R"({"kind":"paste-text","text":"first"})", context()));
  tasks.push_back(router->handle(R"({"kind":"mouse-click","x":0,"y":0})", context()));
  tasks.push_back(router->handle(R"({"kind":"text","text":"last"})", context()));
  for (auto& t : tasks) QCoro::waitFor(std::move(t));

  auto e = poster->events();
  // The paste gives one event, the click three (e[1] is its move), the text one; posting in start
  // order shows each later message waited for the earlier ones.
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].characters, U"first");
  EXPECT_EQ(e[1].kind, Posted::move);
  EXPECT_EQ(e[4].characters, U"last");
}

// What a viewer queued behind slow typing is not acted on once it has left: no text, no copy
// shortcut, no reply; a button it held is let up; another viewer's input still arrives.
TEST_F(RouterTest, AViewerThatLeavesHasItsQueuedInputDroppedAndItsButtonLetUp) {
  InputContext gone = context();
  gone.origin = 1;
  InputContext staying = context();
  staying.origin = 2;
  // Viewer 1 presses left and keeps it down; waiting here means the press is posted before the
  // thread is stalled.
  QCoro::waitFor(router->handle(R"({"kind":"mouse-down","x":0.5,"y":0.5,"button":"left"})", gone));

  // Holds the input thread, as a long text would, so that the rest waits in the queue.
  std::atomic<bool> entered = false;
  std::atomic<bool> open = false;
  // A job tagged with origin 2 that blocks the injector's thread until open turns true, so every
  // message handled below waits behind it.
  QCoro::Task<bool> holding = chain.injector->perform(
      [&](std::stop_token) {
        entered = true;
        entered.notify_all();
        open.wait(false);
      },
      {staying.origin});
  // Waiting until the job runs means nothing queued below can slip ahead of it; clearing drops the
  // earlier press so only later events are counted.
  entered.wait(false);
  poster->clear();
  std::vector<QCoro::Task<>> tasks;
  tasks.push_back(router->handle(R"({"kind":"text","text":"gone"})", gone));
  tasks.push_back(router->handle(R"({"kind":"copy-request"})", gone));
  tasks.push_back(router->handle(R"({"kind":"paste-text","text":"pasted"})", gone));
  tasks.push_back(router->handle(R"({"kind":"mouse-move","x":0.1,"y":0.1})", gone));
  tasks.push_back(router->handle(R"({"kind":"text","text":"kept"})", staying));
  // Dropped while all five messages are still queued; viewer 2's text must still run.
  router->dropInputFrom(gone.origin);
  open = true;
  open.notify_all();
  QCoro::waitFor(std::move(holding));
  for (auto& t : tasks) QCoro::waitFor(std::move(t));
  // Queued last: once it has run, so has the release queued when the viewer was dropped.
  QCoro::waitFor(chain.injector->perform([](std::stop_token) {}));

  const auto e = poster->events();
  // Only viewer 2's text and the release of viewer 1's held left button arrive, and the copy
  // request sends no reply.
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].characters, U"kept");
  EXPECT_EQ(e[1].kind, Posted::button);
  EXPECT_EQ(e[1].mouseButton, tolvek::MouseButton::left);
  EXPECT_FALSE(e[1].down);
  EXPECT_TRUE(sent.empty());
}

}  // namespace
