// Which display the session captures: the choice at peer start (waking sleeping displays),
// switches asked for by the viewer, and following display reconfiguration.
#include <gtest/gtest.h>

#include <chrono>

#include "session_harness.h"

namespace sessiontest {
namespace {

using namespace std::chrono_literals;

// Builds the DisplaysList host message the session is expected to push: the displays plus the id
// being captured, or no id when nothing is captured. It is returned as a HostMessage so it
// compares directly with PeerRecord::hostMessages.
tolvek::HostMessage listOf(std::vector<tolvek::DisplayInfo> displays, std::optional<uint32_t> currentId) {
  return tolvek::host::DisplaysList{std::move(displays), currentId};
}

// Captures started so far, as (peer, display) in order.
std::vector<uint32_t> captureDisplays(const State& s) {
  // Joins each capture record's start list in creation order, so a restarted capture shows its
  // display twice; for example, captures {starts 1} and {starts 1, 2} give {1, 1, 2}.
  std::vector<uint32_t> ids;
  for (const auto& c : s.captures) ids.insert(ids.end(), c->starts.begin(), c->starts.end());
  return ids;
}

// asleepCalls counts primary() queries that find nothing: the first query, then polls that each
// follow a 200 ms sleep. With 1 + 4, four polls fail and the fifth finds display 1, so there are
// five sleeps (one second). With 1 + 15, all fifteen polls fail, the three-second limit ends the
// wait and no capture starts.
TEST(HostSessionDisplays, SleepingDisplaysAreWokenOnceAndPolledForThreeSecondsAtMost) {
  struct Case {
    const char* name;
    int asleepCalls;  // the first query and this many minus one polls find nothing
    std::optional<uint32_t> captured;
    size_t polls;
  };
  const std::vector<Case> cases = {
      {"a display wakes after one second", 1 + 4, 1u, 5},
      {"a display wakes at the last poll", 1 + 14, 1u, 15},
      {"nothing wakes within fifteen polls", 1 + 15, std::nullopt, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.start();
    // Set after start but before the viewer is served, because the display is chosen when the peer
    // starts.
    h.world->setDisplaysAsleepForCalls(c.asleepCalls);
    h.serveLanViewer();
    h.world->read([&](State& s) {
      // A one-element vector shows the screen is woken exactly once, however many polls follow.
      EXPECT_EQ(s.userActivity, std::vector<std::string>{"Orvane viewer connected"});
      EXPECT_TRUE(s.hasFileLine("host", "アクティブな display 無し (sleep?) → 画面を起こして待機"));
      EXPECT_EQ(s.sleeps, std::vector<std::chrono::milliseconds>(c.polls, 200ms));
      // The file line is written even when nothing was found, with display 0 in that case.
      const std::string id = c.captured ? std::to_string(*c.captured) : "0";
      EXPECT_TRUE(s.hasFileLine("host", "capture 開始: display=" + id + " 経路=local iceServers=0"));
      EXPECT_EQ(captureDisplays(s),
                c.captured ? std::vector<uint32_t>{*c.captured} : std::vector<uint32_t>{});
    });
    // "no active display" is logged only in the case where every poll failed.
    EXPECT_EQ(h.logged("no active display"), !c.captured);
  }
}

// With a primary display awake there is no user activity and no sleep. The primary (id 2) is
// chosen even though it is listed second.
TEST(HostSessionDisplays, AnAwakeDisplayNeedsNoWaking) {
  Harness h({display(4, false), display(2, true)});
  h.start();
  h.serveLanViewer();
  h.world->read([](State& s) {
    EXPECT_TRUE(s.userActivity.empty());
    EXPECT_TRUE(s.sleeps.empty());
    EXPECT_EQ(captureDisplays(s), std::vector<uint32_t>{2});
  });
}

// The viewer's "set-display", through the input router's context.
struct Switch {
  const char* name;
  std::string request;
  std::vector<uint32_t> capturesAfter;          // every capture start, in order
  std::optional<tolvek::HostMessage> listSent;  // the displays list pushed, if any
  // The log line expected when the request is refused.
  std::optional<std::string> errorLine;
};

// Each case sends a switch request, then "probe"; the probe's routed context shows which display
// input targets afterwards. Switching to the current id still restarts its capture, so starts read
// {1, 1}. An unknown id leaves capture and input on display 1 and pushes no list.
TEST(HostSessionDisplays, ViewerSwitchesDisplays) {
  const std::vector<tolvek::DisplayInfo> displays = {display(1, true), display(2, false)};
  const std::vector<Switch> cases = {
      {"to another display", "switch:2", {1, 2}, listOf(displays, 2u), std::nullopt},
      {"to the current display restarts its capture", "switch:1", {1, 1}, listOf(displays, 1u), std::nullopt},
      {"to an unknown id", "switch:9", {1}, std::nullopt, "set-display id 9 not found"},
  };
  for (const Switch& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(displays);
    h.session->setInputRouter(std::make_shared<FakeRouter>(h.world));
    h.start();
    h.serveLanViewer();
    h.world->fireInputData(0, c.request);
    // A second message shows what the first one left behind.
    h.world->fireInputData(0, "probe");
    // Waiting for both routed messages and then settling lets any capture restart queued by the
    // switch finish before the records are read.
    ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.routed.size() == 2; }));
    h.world->settle();
    h.world->read([&](State& s) {
      EXPECT_EQ(captureDisplays(s), c.capturesAfter);
      // Whatever the switch did, only one capture is left running.
      EXPECT_EQ(s.runningCaptures(), 1);
      const auto& sent = s.peers[0]->hostMessages;
      if (c.listSent) {
        EXPECT_EQ(sent, std::vector{*c.listSent});
        // The last capture start is the switch target, and the probe's context must already carry
        // it.
        const uint32_t target = c.capturesAfter.back();
        EXPECT_EQ(s.routed[1].currentDisplay->id, target);
      } else {
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(s.routed[1].currentDisplay->id, 1u);
      }
    });
    if (c.errorLine) {
      EXPECT_TRUE(h.logged(*c.errorLine));
    }
  }
}

// Holding capture start keeps the switch to 2 suspended while the switch to 3 arrives. That second
// switch creates capture index 2 and starts it before the held start resumes. Index 0 is the
// capture made when the viewer was served.
TEST(HostSessionDisplays, TwoQuickSwitchesLeaveOneCaptureOnTheLastRequestedDisplay) {
  const std::vector<tolvek::DisplayInfo> displays = {display(1, true), display(2, false), display(3, false)};
  Harness h(displays);
  h.session->setInputRouter(std::make_shared<FakeRouter>(h.world));
  h.start();
  h.serveLanViewer();
  h.world->hold(Op::captureStart);
  h.world->fireInputData(0, "switch:2");
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.held(Op::captureStart) == 1; }));
  h.world->fireInputData(0, "switch:3");
  ASSERT_TRUE(h.world->waitFor(
      [](const State& s) { return s.captures.size() == 3 && !s.captures[2]->starts.empty(); }));
  h.world->release(Op::captureStart);
  // The capture from the superseded switch is stopped once its held start returns, leaving only
  // display 3 running.
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.captures[1]->stops == 1; }));
  h.world->settle();
  h.world->read([&](State& s) {
    EXPECT_EQ(s.runningCaptures(), 1);
    EXPECT_TRUE(s.captures[2]->running);
    EXPECT_EQ(s.captures[2]->starts, std::vector<uint32_t>{3});
    EXPECT_EQ(s.peers[0]->hostMessages.back(), listOf(displays, 3u));
  });
}

// Display changes reported by the reconfiguration watcher while a viewer is served.
struct Reconfig {
  const char* name;
  std::vector<tolvek::DisplayInfo> before;
  std::vector<tolvek::DisplayInfo> after;
  std::vector<uint32_t> capturesAfter;
  std::optional<tolvek::HostMessage> listSent;
  std::optional<std::string> logLine;
  std::optional<std::string> fileLine;
};

// After serving a viewer, the test swaps the display set, fires the watcher and waits for the
// second reconcile, one from start and one from the change, before probing input. An unplugged
// current display falls back to the remaining one. A resolution change or an unchanged set keeps
// the capture and pushes the list. Losing every display pushes nothing, and a display that appears
// after a display-less start is captured (primary id 5).
TEST(HostSessionDisplays, FollowsReconfiguration) {
  const auto wide = display(1, true, 2560, 1440);
  const std::vector<Reconfig> cases = {
      {"the captured display is unplugged, another remains",
       {display(1, true), display(2, false)},
       {display(2, false)},
       {1, 2},
       listOf({display(2, false)}, 2u),
       "current display gone → fallback to 2",
       std::nullopt},
      {"the captured display changes resolution",
       {display(1, true)},
       {wide},
       {1},
       listOf({wide}, 1u),
       std::nullopt,
       std::nullopt},
      {"nothing changed for the captured display",
       {display(1, true)},
       {display(1, true)},
       {1},
       listOf({display(1, true)}, 1u),
       std::nullopt,
       std::nullopt},
      {"every display is gone",
       {display(1, true)},
       {},
       {1},
       std::nullopt,
       "no display after reconfig; input disabled",
       std::nullopt},
      {"a display appears after the viewer came without one",
       {},
       {display(3, false), display(5, true)},
       {5},
       listOf({display(3, false), display(5, true)}, 5u),
       std::nullopt,
       "display 出現 → capture 開始 (id=5)"},
  };
  for (const Reconfig& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.before);
    h.session->setInputRouter(std::make_shared<FakeRouter>(h.world));
    h.start();
    h.serveLanViewer();
    h.world->setDisplays(c.after);
    h.world->fireDisplaysChanged();
    ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.reconciles.size() == 2; }));
    h.world->fireInputData(0, "probe");
    ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.routed.size() == 1; }));
    h.world->settle();
    h.world->read([&](State& s) {
      // Both reconciles carry true while the session is running.
      EXPECT_EQ(s.reconciles, (std::vector{true, true}));
      EXPECT_EQ(captureDisplays(s), c.capturesAfter);
      const auto& sent = s.peers[0]->hostMessages;
      if (c.listSent) {
        EXPECT_EQ(sent, std::vector{*c.listSent});
        // Later input carries the refreshed display.
        const auto& list = std::get<tolvek::host::DisplaysList>(*c.listSent);
        // Finds the current display in the expected list and checks that the probe's context
        // carries it, including the new resolution in the wide case.
        for (const auto& d : list.displays) {
          if (d.id == *list.currentId) {
            EXPECT_EQ(s.routed[0].currentDisplay, d);
          }
        }
      } else {
        EXPECT_TRUE(sent.empty());
      }
      if (c.fileLine) {
        EXPECT_TRUE(s.hasFileLine("host", *c.fileLine));
      }
    });
    if (c.logLine) {
      EXPECT_TRUE(h.logged(*c.logLine));
    }
  }
}

// Without a viewer, a change only reconciles the virtual display: no peer or capture is made.
// After stop the status is idle, and the two later reconciles carry false. reconfigStarts stays at
// one, so the watcher was started only once.
TEST(HostSessionDisplays, ReconfigurationWithoutAViewerOnlyReconcilesTheVirtualDisplay) {
  Harness h;
  h.start();
  h.world->fireDisplaysChanged();
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.reconciles.size() == 2; }));
  h.session->stop();
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.status() == SessionStatus::idle; }));
  // The watcher stays registered after stop and reconciles with remote connection off.
  h.world->fireDisplaysChanged();
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.reconciles.size() == 4; }));
  h.world->read([](State& s) {
    EXPECT_EQ(s.reconciles, (std::vector{true, true, false, false}));
    EXPECT_TRUE(s.peers.empty());
    EXPECT_TRUE(s.captures.empty());
    EXPECT_EQ(s.reconfigStarts, 1);
  });
}

// With no display, opening the data channel still sends an empty list without a current id.
TEST(HostSessionDisplays, ChannelOpeningWithoutADisplaySendsTheListWithoutCurrentId) {
  Harness h(std::vector<tolvek::DisplayInfo>{});
  h.start();
  h.serveLanViewer();
  h.world->fireChannelOpen(0);
  EXPECT_TRUE(h.world->waitFor(
      [](const State& s) { return s.peers[0]->hostMessages == std::vector{listOf({}, std::nullopt)}; }));
  EXPECT_TRUE(h.logged("no active display"));
}

// FakeRouter turns "push" into the context's list callback, and the session answers with the list,
// marking display 1 as current.
TEST(HostSessionDisplays, AskingForTheListThroughTheContextPushesIt) {
  Harness h({display(1, true)});
  h.session->setInputRouter(std::make_shared<FakeRouter>(h.world));
  h.start();
  h.serveLanViewer();
  h.world->fireInputData(0, "push");
  EXPECT_TRUE(h.world->waitFor([](const State& s) {
    return s.peers[0]->hostMessages == std::vector{listOf({display(1, true)}, 1u)};
  }));
}

}  // namespace
}  // namespace sessiontest
