// The input chain against a real X server: messages go through the router, the XTest poster and
// the clipboard bridge; a separate X client records what actually arrives.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QProcess>
#include <thread>

#include "input_fakes.h"
#include "kestrune/input/clipboard_bridge.h"
#include "kestrune/input/clipboard_source_x11.h"
#include "kestrune/input/event_poster_x11.h"
#include "kestrune/input/input_injector.h"
#include "kestrune/input/input_router.h"
#include "support/log_capture.h"
#include "support/xvfb_test.h"
#include "x_test_client.h"

namespace {

using Event = inputtest::XTestClient::Event;

constexpr uint32_t kReturn = 0xff0d;

class InputX11Test : public testsupport::XvfbTest {
 protected:
  testsupport::XvfbServer::Options xvfbOptions() const override { return {1280, 800, 24, {}}; }

  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    inputtest::ensureQtApp();
    client = std::make_unique<inputtest::XTestClient>(display());
    ASSERT_TRUE(client->ok());
    auto poster = kestrune::EventPosterX11::connect(display());
    ASSERT_TRUE(poster) << poster.error();
    auto source = kestrune::ClipboardSourceX11::connect(display());
    ASSERT_TRUE(source) << source.error();
    injector = std::make_shared<kestrune::InputInjector>(std::move(*poster));
    auto bridge = std::make_shared<kestrune::ClipboardBridge>(injector, std::move(*source));
    router = std::make_unique<kestrune::InputRouter>(injector, bridge);
    screen.id = 1;
    screen.name = "part of the screen";
    screen.globalX = 200;
    screen.globalY = 100;
    screen.width = 800;
    screen.height = 600;
    screen.pixelWidth = 1600;  // pixels play no part in pointer mapping
    screen.pixelHeight = 1200;
  }

  void TearDown() override {
    router.reset();
    injector.reset();
    client.reset();
    XvfbTest::TearDown();
  }

  kestrune::InputContext context(uint64_t origin = 0) {
    kestrune::InputContext context;
    context.origin = origin;
    context.currentDisplay = screen;
    context.sendHostMessage = [this](tolvek::HostMessage m) { replies.push_back(std::move(m)); };
    return context;
  }
  void send(const std::string& json, uint64_t origin = 0) {
    QCoro::waitFor(router->handle(QByteArray::fromStdString(json), context(origin)));
  }
  std::string copyRequest() {
    replies.clear();
    send(R"({"kind":"copy-request"})");
    if (replies.size() != 1) return "<no reply>";
    auto* clip = std::get_if<tolvek::host::Clipboard>(&replies[0]);
    return clip ? clip->text : "<wrong reply>";
  }
  bool waitForCount(uint8_t type, size_t n) {
    return client->waitFor([&](const std::vector<Event>& events) {
      return static_cast<size_t>(std::count_if(events.begin(), events.end(),
                                               [&](const Event& e) { return e.type == type; })) >= n;
    });
  }
  std::u32string waitForTyped(size_t n) { return client->waitForTyped(n); }

  std::unique_ptr<inputtest::XTestClient> client;
  std::shared_ptr<kestrune::InputInjector> injector;
  std::unique_ptr<kestrune::InputRouter> router;
  tolvek::DisplayInfo screen;
  std::vector<tolvek::HostMessage> replies;
};

TEST_F(InputX11Test, PointerPositionsArriveExactly) {
  struct Case {
    const char* xy;
    int16_t x, y;
  } cases[] = {
      {R"("x":0.25,"y":0.5)", 400, 400}, {R"("x":0,"y":0)", 200, 100},
      {R"("x":1,"y":1)", 999, 699},  // the far edges stay on the display
      {R"("x":-3,"y":7)", 200, 699},     {R"("x":0.5,"y":0.3335)", 600, 300},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    send(std::string(R"({"kind":"mouse-move",)") + c.xy + "}");
    ASSERT_TRUE(waitForCount(XCB_MOTION_NOTIFY, ++n)) << c.xy;
    Event e = client->ofType(XCB_MOTION_NOTIFY).back();
    EXPECT_EQ(std::make_pair(e.rootX, e.rootY), std::make_pair(c.x, c.y)) << c.xy;
  }
}

TEST_F(InputX11Test, ADragArrivesAsMotionWithTheButtonHeld) {
  send(R"({"kind":"mouse-down","x":0.1,"y":0.1,"button":"left"})");
  send(R"({"kind":"mouse-move","x":0.2,"y":0.2})");
  send(R"({"kind":"mouse-move","x":0.3,"y":0.25})");
  send(R"({"kind":"mouse-up","x":0.3,"y":0.25,"button":"left"})");
  send(R"({"kind":"mouse-move","x":0.4,"y":0.4})");
  ASSERT_TRUE(client->waitFor([](const std::vector<Event>& events) {
    return !events.empty() && events.back().type == XCB_MOTION_NOTIFY && events.back().rootX == 520;
  }));

  std::vector<Event> all = client->events();
  auto press =
      std::find_if(all.begin(), all.end(), [](const Event& e) { return e.type == XCB_BUTTON_PRESS; });
  ASSERT_NE(press, all.end());
  EXPECT_EQ(press->detail, 1);
  EXPECT_EQ(std::make_pair(press->rootX, press->rootY), std::make_pair(int16_t{280}, int16_t{160}));
  // Positions of the motions after the press, with and without the button down (the move that
  // carries the release may repeat the last position).
  std::vector<std::pair<int16_t, int16_t>> dragged, free;
  for (auto it = press; it != all.end(); ++it) {
    if (it->type != XCB_MOTION_NOTIFY) continue;
    auto& list = it->state & XCB_BUTTON_MASK_1 ? dragged : free;
    std::pair<int16_t, int16_t> at{it->rootX, it->rootY};
    if (list.empty() || list.back() != at) list.push_back(at);
  }
  EXPECT_EQ(dragged, (std::vector<std::pair<int16_t, int16_t>>{{360, 220}, {440, 250}}));
  EXPECT_EQ(free, (std::vector<std::pair<int16_t, int16_t>>{{520, 340}}));
  auto release =
      std::find_if(all.begin(), all.end(), [](const Event& e) { return e.type == XCB_BUTTON_RELEASE; });
  EXPECT_TRUE(release->state & XCB_BUTTON_MASK_1);  // the button was still down until then
}

TEST_F(InputX11Test, QuickClicksArriveAsADoubleAndTripleClick) {
  // How X toolkits count clicks: same button, within their double-click time and a few pixels.
  constexpr uint32_t kToolkitDoubleClickMs = 400;
  for (int i = 0; i < 3; ++i) send(R"({"kind":"mouse-click","x":0.5,"y":0.5})");
  ASSERT_TRUE(waitForCount(XCB_BUTTON_RELEASE, 3));
  EXPECT_EQ(injector->clickState(), 3);

  std::vector<Event> buttons;
  for (const Event& e : client->events()) {
    if (e.type == XCB_BUTTON_PRESS || e.type == XCB_BUTTON_RELEASE) buttons.push_back(e);
  }
  ASSERT_EQ(buttons.size(), 6u);
  std::vector<int> counts;
  for (size_t i = 0; i < buttons.size(); i += 2) {
    EXPECT_EQ(buttons[i].type, XCB_BUTTON_PRESS);
    EXPECT_EQ(buttons[i + 1].type, XCB_BUTTON_RELEASE);  // separate press/release pairs
    EXPECT_EQ(buttons[i].detail, 1);
    EXPECT_EQ(std::make_pair(buttons[i].rootX, buttons[i].rootY), std::make_pair(int16_t{600}, int16_t{400}));
    bool continues = i > 0 && buttons[i].time - buttons[i - 2].time < kToolkitDoubleClickMs;
    counts.push_back(continues ? counts.back() + 1 : 1);
  }
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3}));

  // A fourth quick click still counts 3; one 4.0 points away starts again.
  send(R"({"kind":"mouse-click","x":0.5,"y":0.5})");
  EXPECT_EQ(injector->clickState(), 3);
  send(R"({"kind":"mouse-click","x":0.505,"y":0.5})");  // 4.0 points to the right
  EXPECT_EQ(injector->clickState(), 1);
  ASSERT_TRUE(waitForCount(XCB_BUTTON_PRESS, 5));
  EXPECT_EQ(client->ofType(XCB_BUTTON_PRESS).back().rootX, 604);
}

TEST_F(InputX11Test, WheelLinesArriveAsButtonsFourToSeven) {
  send(R"({"kind":"scroll","dy":3})");  // content down: wheel down
  send(R"({"kind":"scroll","dy":-1,"dx":-2})");
  send(R"({"kind":"scroll","dx":1})");
  ASSERT_TRUE(waitForCount(XCB_BUTTON_RELEASE, 7));
  std::vector<int> pressed;
  for (const Event& e : client->ofType(XCB_BUTTON_PRESS)) pressed.push_back(e.detail);
  EXPECT_EQ(pressed, (std::vector<int>{5, 5, 5, 4, 6, 6, 7}));
}

TEST_F(InputX11Test, UnicodeTextArrivesIntact) {
  send(R"({"kind":"text","text":"aé日😀Ж"})");
  EXPECT_EQ(waitForTyped(5), U"aé日😀Ж");
}

TEST_F(InputX11Test, LongTextIsTruncatedToTheLimitAndArrivesIntact) {
  // 682 × 6 units + "abcd" = 4,096 units, then four more that must not arrive.
  std::string text;
  std::u32string expected;
  for (int i = 0; i < 682; ++i) {
    text += "aé日😀Ж";
    expected += U"aé日😀Ж";
  }
  text += "abcdwxyz";
  expected += U"abcd";
  testsupport::LogCapture logs;
  send(R"({"kind":"paste-text","text":")" + text + R"("})");
  EXPECT_TRUE(logs.contains("input", "typeText too long (4100 units), truncated"));
  EXPECT_EQ(waitForTyped(expected.size()), expected);
}

// Far more distinct characters than spare keycodes, mixed with capitals and keys of the map.
std::u32string manyDistinctCharacters() {
  std::u32string text;
  for (char32_t cp = 0x4e00; cp < 0x4e00 + 120; ++cp) {
    text.push_back(cp);
    text.push_back(U'A' + (cp % 26));
    if (cp % 7 == 0) text.push_back(U'q');
  }
  return text;
}

std::string utf8(const std::u32string& text) {
  return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

TEST_F(InputX11Test, ManyDistinctCharactersReuseSpareKeysWithoutStaleMapsAndTheMapIsRestored) {
  // A core-map client, the reader the lent-key delay is tuned on: one that re-reads the whole
  // XKB keymap at every change can fall behind such a burst on a loaded machine.
  client = std::make_unique<inputtest::XTestClient>(display(), inputtest::XTestClient::Keys::core);
  ASSERT_TRUE(client->ok());
  uint8_t per = 0;
  std::vector<uint32_t> before = client->keymapNow(&per);
  const std::u32string expected = manyDistinctCharacters();
  send(R"({"kind":"text","text":")" + utf8(expected) + R"("})");
  EXPECT_EQ(waitForTyped(expected.size()), expected);

  // Once typing has been idle a moment, every lent key is given back.
  bool restored = false;
  for (int i = 0; i < 100 && !restored; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint8_t perNow = 0;
    std::vector<uint32_t> now = client->keymapNow(&perNow);
    restored = perNow == per && now == before;
  }
  EXPECT_TRUE(restored);
}

TEST_F(InputX11Test, AClientSlowToReReadTheMapStillReadsEveryCharacterRight) {
  // Each map change costs this client a few milliseconds; a key is lent again only after the
  // client has had time to read the presses made through its previous loan. A core-map client:
  // one that reads the whole XKB keymap takes longer still for each change.
  client = std::make_unique<inputtest::XTestClient>(display(), inputtest::XTestClient::Keys::core);
  ASSERT_TRUE(client->ok());
  client->setMapReadDelay(std::chrono::milliseconds(2));
  const std::u32string expected = manyDistinctCharacters();
  send(R"({"kind":"text","text":")" + utf8(expected) + R"("})");
  EXPECT_EQ(waitForTyped(expected.size()), expected);
}

// A viewer that leaves while its text is being typed, with more queued behind it and a button
// held: the typing stops at once, nothing queued arrives, and no button or key stays down.
TEST_F(InputX11Test, InputOfAViewerThatLeftStopsArrivingAndNothingStaysPressed) {
  constexpr uint64_t kGone = 1, kNext = 2;
  send(R"({"kind":"mouse-down","x":0.5,"y":0.5,"button":"left"})", kGone);
  // Far more distinct characters than spare keycodes: typing it takes seconds.
  std::u32string longText;
  for (char32_t cp = 0x4e00; longText.size() < size_t(kestrune::InputInjector::kTextLimit); ++cp) {
    longText.push_back(cp);
  }
  std::vector<QCoro::Task<>> tasks;
  tasks.push_back(router->handle(
      QByteArray::fromStdString(R"({"kind":"text","text":")" + utf8(longText) + R"("})"), context(kGone)));
  for (int i = 0; i < 5; ++i) {
    tasks.push_back(router->handle(R"({"kind":"paste-text","text":"never"})", context(kGone)));
    tasks.push_back(router->handle(R"({"kind":"key","key":"Tab"})", context(kGone)));
  }
  ASSERT_TRUE(waitForCount(XCB_KEY_PRESS, 1));
  router->dropInputFrom(kGone);
  for (auto& t : tasks) QCoro::waitFor(std::move(t));

  // Input is posted in order: whatever the gone viewer could still post comes before this.
  send(R"({"kind":"key","key":"Enter"})", kNext);
  ASSERT_TRUE(client->waitFor([](const std::vector<Event>& events) {
    return std::any_of(events.begin(), events.end(),
                       [](const Event& e) { return e.type == XCB_KEY_PRESS && e.keysym == kReturn; });
  }));
  const std::u32string all = client->typed();
  const std::u32string typed = all.substr(0, all.find(U'\n'));
  EXPECT_EQ(all.substr(typed.size()), U"\n");
  EXPECT_LT(typed.size(), longText.size());
  EXPECT_EQ(typed, longText.substr(0, typed.size()));
  for (const Event& e : client->ofType(XCB_KEY_PRESS)) EXPECT_NE(e.keysym, 0xff09u) << "a queued Tab arrived";

  // Its button was let up, and nothing is down now.
  EXPECT_EQ(client->ofType(XCB_BUTTON_PRESS).size(), 1u);
  EXPECT_EQ(client->ofType(XCB_BUTTON_RELEASE).size(), 1u);
  xcb_connection_t* c = xcb_connect(display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
  xcb_query_keymap_reply_t* keys = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
  ASSERT_TRUE(pointer && keys);
  constexpr uint16_t kButtons =
      XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3 | XCB_BUTTON_MASK_4 | XCB_BUTTON_MASK_5;
  EXPECT_EQ(pointer->mask & kButtons, 0);
  EXPECT_TRUE(
      std::all_of(std::begin(keys->keys), std::end(keys->keys), [](uint8_t bits) { return bits == 0; }));
  free(pointer);
  free(keys);
  xcb_disconnect(c);
}

TEST_F(InputX11Test, NamedKeysAndShortcuts) {
  testsupport::LogCapture logs;
  send(R"({"kind":"key","key":"Enter"})");
  send(R"({"kind":"key","key":"enter"})");
  send(R"({"kind":"key","key":"Return"})");
  send(R"({"kind":"key","key":"Paste"})");
  ASSERT_TRUE(waitForCount(XCB_KEY_RELEASE, 4));
  EXPECT_TRUE(logs.contains("input", "unknown key: enter"));

  std::vector<Event> presses = client->ofType(XCB_KEY_PRESS);
  ASSERT_EQ(presses.size(), 4u);
  EXPECT_EQ(presses[0].keysym, kReturn);
  EXPECT_EQ(presses[1].keysym, kReturn);  // nothing in between for "enter"
  EXPECT_EQ(presses[2].keysym, 0xffe3u);  // Control_L
  EXPECT_EQ(presses[3].keysym, uint32_t{'v'});
  EXPECT_TRUE(presses[3].state & XCB_MOD_MASK_CONTROL);
}

TEST_F(InputX11Test, DesktopSwitchingAsksTheWindowManager) {
  testsupport::LogCapture logs;
  send(R"({"kind":"key","key":"SpaceNext"})");
  EXPECT_TRUE(logs.contains("input",
                            "space switch osascript failed: the window manager publishes no "
                            "_NET_CURRENT_DESKTOP"));

  client->publishDesktops(3, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // past the switch spacing
  send(R"({"kind":"key","key":"SpaceNext"})");
  ASSERT_TRUE(client->waitForDesktopRequests(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  send(R"({"kind":"key","key":"SpacePrev"})");
  ASSERT_TRUE(client->waitForDesktopRequests(2));
  EXPECT_EQ(client->desktopRequests(), (std::vector<uint32_t>{2, 1}));
}

// With a second layout active, keys are looked up in it: its letters come with the modifiers of
// their level, and characters it lacks (Latin ones under Russian) come from lent keys, so
// nothing arrives in the other script.
TEST_F(InputX11Test, TypedTextFollowsTheActiveLayout) {
  QProcess setxkbmap;
  setxkbmap.start("setxkbmap", {"-display", QString::fromStdString(display()), "-layout", "us,ru"});
  ASSERT_TRUE(setxkbmap.waitForFinished(20000));
  ASSERT_EQ(setxkbmap.exitCode(), 0) << setxkbmap.readAllStandardError().toStdString();
  const std::u32string text = U"Hello, World! Привет, Мир? 123 ~ёЁ";
  for (uint8_t group : {1, 0}) {
    SCOPED_TRACE("layout " + std::to_string(group));
    client->lockGroup(group);
    client->clearEvents();
    send(R"({"kind":"text","text":")" + utf8(text) + R"("})");
    EXPECT_EQ(waitForTyped(text.size()), text);
  }
}

TEST_F(InputX11Test, CopyRequestReturnsWhatTheFocusedClientCopies) {
  client->ownClipboard("previous", std::string("the selected words ✓"));
  EXPECT_EQ(copyRequest(), "the selected words ✓");
}

TEST_F(InputX11Test, CopyRequestReturnsThePreviousTextWhenNothingIsCopied) {
  client->ownClipboard("previous clipboard 日本");
  EXPECT_EQ(copyRequest(), "previous clipboard 日本");
  // The shortcut did reach the client.
  std::vector<Event> presses = client->ofType(XCB_KEY_PRESS);
  ASSERT_EQ(presses.size(), 2u);
  EXPECT_EQ(presses[1].keysym, uint32_t{'c'});
  EXPECT_TRUE(presses[1].state & XCB_MOD_MASK_CONTROL);
}

// On X what the user selected is PRIMARY: it is read as it stands, without a key that a
// terminal would take as an interrupt.
TEST_F(InputX11Test, CopyRequestReturnsTheSelectionAndSendsNoKey) {
  client->setWindowClass("gnome-terminal-server", "Gnome-terminal");
  client->ownClipboard("previous", std::string("copied by a shortcut"));
  client->ownPrimary("ls -l /tmp ✓");
  EXPECT_EQ(copyRequest(), "ls -l /tmp ✓");
  send(R"({"kind":"key","key":"Enter"})");  // a marker: anything sent before it has arrived
  ASSERT_TRUE(waitForCount(XCB_KEY_PRESS, 1));
  std::vector<Event> presses = client->ofType(XCB_KEY_PRESS);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].keysym, kReturn);
}

// Without a selection the copy shortcut is the fallback; terminals get theirs, and those that
// copy only by selecting get none.
TEST_F(InputX11Test, CopyShortcutFollowsTheFocusedWindowsClass) {
  struct Case {
    const char* instance;
    const char* className;
    std::vector<uint32_t> keysyms;  // pressed, as the client reads them
  };
  const Case cases[] = {
      {"gedit", "Gedit", {0xffe3, 'c'}},
      {"gnome-terminal-server", "Gnome-terminal", {0xffe3, 0xffe1, 'C'}},
      {"xterm", "XTerm", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance);
    client->setWindowClass(c.instance, c.className);
    client->ownClipboard("previous");
    client->clearEvents();
    EXPECT_EQ(copyRequest(), "previous");
    send(R"({"kind":"key","key":"Enter"})");
    ASSERT_TRUE(waitForCount(XCB_KEY_PRESS, c.keysyms.size() + 1));
    std::vector<uint32_t> pressed;
    for (const Event& e : client->ofType(XCB_KEY_PRESS)) pressed.push_back(e.keysym);
    std::vector<uint32_t> expected = c.keysyms;
    expected.push_back(kReturn);
    EXPECT_EQ(pressed, expected);
  }
}

TEST_F(InputX11Test, LargeClipboardTextComesIncrementally) {
  std::string big;
  for (int i = 0; big.size() < 300 * 1024; ++i) big += "line " + std::to_string(i) + " — ünïcødé\n";
  client->ownClipboard("old", big);
  EXPECT_EQ(copyRequest(), big);
}

TEST_F(InputX11Test, CopyRequestIsEmptyWithoutClipboardText) {
  EXPECT_EQ(copyRequest(), "");  // nobody owns the clipboard
  client->ownClipboard("", std::nullopt, /*offerText=*/false);
  EXPECT_EQ(copyRequest(), "");
  EXPECT_GE(client->clipboardRequests(), 1);
}

// The owner is another program: an oversized text, or a transfer that never ends, gives up with
// empty text instead of growing or waiting without end.
TEST_F(InputX11Test, ClipboardTransfersAreBoundedInSizeAndTime) {
  testsupport::LogCapture logs;
  client->ownClipboard(std::string(kestrune::ClipboardSourceX11::kMaxTextBytes + 1, 'x'));
  EXPECT_EQ(copyRequest(), "");
  EXPECT_TRUE(logs.contains("clipboard", "selection text exceeds 4194304 bytes; not read"));

  client->answerEndlessly(16);  // far too slow to reach the size limit in time
  client->ownClipboard("never all of it");
  EXPECT_EQ(copyRequest(), "");
  EXPECT_TRUE(logs.contains("clipboard", "selection transfer took too long; given up"));
  EXPECT_GT(client->chunksSent(), 10);

  // The source still answers afterwards.
  client->answerEndlessly(0);
  client->ownClipboard("fine again");
  EXPECT_EQ(copyRequest(), "fine again");
}

}  // namespace
