// The portable-mode state machine against a fake logind: every transition of the state table,
// the prompts it costs and the exact lines it logs.
#include "kestrune/system/portable_mode_controller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "fake_login_manager.h"
#include "support/log_capture.h"

namespace {

using kestrune::PortableModeController;
using systemtest::FakeLoginManager;

// Only log lines of this category are compared; lines of other categories are dropped when
// collected.
constexpr const char* kCategory = "portable-mode";
// The error text the fake returns when its inhibitor list is unreadable; the row with the
// unreadable system treats this as off.
constexpr const char* kNoLogind = "The name org.freedesktop.login1 was not provided by any .service files";
// The refusal text; it reappears at the end of both the expected error description and the
// critical log line.
constexpr const char* kRefused = "Access denied";

// Start is the state reach() builds before the event; System is what the fake logind reports while
// the event runs.
enum class Start { fresh, pending, enabledByUs, launchedWhileOtherHolds };
enum class System { clear, otherHolds, unreadable };
enum class Event { launch, enter, exit, terminate, terminateRelaunching };

// The defaulted equality lets vectors of lines compare by type and text, in order.
struct Line {
  QtMsgType type;
  std::string text;
  bool operator==(const Line&) const = default;
};

struct Row {
  const char* name;
  Start start;
  System system;  // at the event
  bool refuse;
  Event event;
  // expected afterwards
  bool enabled;
  bool pending;
  // Only calls made during the event count: the difference from the count taken just before it.
  int prompts;  // Inhibit calls made by the event
  bool holds;   // this process holds its own inhibitor
  std::vector<Line> lines;
};

// Prints only the row name, so gtest failure messages name the row rather than dumping its bytes.
std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.name; }

const Line kSyncedTrue{QtInfoMsg, "state synced from system: true"};
const Line kSyncedFalse{QtInfoMsg, "state synced from system: false"};
const Line kOtherMentioned{QtInfoMsg, systemtest::kOtherLidBlockMention};
// Lines are matched verbatim, disablesleep wording included.
const Line kEntered{QtInfoMsg, "entered (pmset -b disablesleep 1)"};
const Line kEnteredAlready{QtInfoMsg, "entered (disablesleep already=1, no prompt)"};
const Line kEnterRefused{QtCriticalMsg,
                         std::string("enter failed; pending permission: pmset admin failed: ") + kRefused};
const Line kExited{QtInfoMsg, "exited (pmset -b disablesleep 0)"};
const Line kShutdownReset{QtInfoMsg, "shutdown reset (pmset -b disablesleep 0)"};
const Line kSkipReset{QtInfoMsg, "skip shutdown reset (relaunching for update)"};

// name, start, system at the event, refused, event -> enabled, pending, prompts, holds, lines
// clang-format off
const Row kRows[] = {
    // launch: "on" only for our own inhibitor; another program's lock is mentioned, not taken for ours
    {"LaunchWhileAnotherHolderBlocksTheLid",      Start::fresh, System::otherHolds, false, Event::launch, false, false, 0, false, {kSyncedFalse, kOtherMentioned}},
    {"LaunchWithNothingHeld",                     Start::fresh, System::clear, false, Event::launch, false, false, 0, false, {kSyncedFalse}},
    {"LaunchWithoutLogindCountsAsOff",            Start::fresh, System::unreadable, false, Event::launch, false, false, 0, false, {kSyncedFalse}},
    {"LaunchClearsPending",                       Start::pending, System::clear, false, Event::launch, false, false, 0, false, {kSyncedFalse}},
    {"LaunchAgainWhileHoldingOursStaysOn",        Start::enabledByUs, System::clear, false, Event::launch, true, false, 0, true, {kSyncedTrue}},
    // enter
    {"EnterTakesTheInhibitor",                    Start::fresh, System::clear, false, Event::enter, true, false, 1, true, {kEntered}},
    {"EnterAfterARefusalAsksAgain",               Start::pending, System::clear, false, Event::enter, true, false, 1, true, {kEntered}},
    {"EnterWhileAnotherHolderBlocksTakesOurOwn",  Start::fresh, System::otherHolds, false, Event::enter, true, false, 1, true, {kEntered}},
    {"EnterAfterLaunchBesideAnotherHolder",       Start::launchedWhileOtherHolds, System::otherHolds, false, Event::enter, true, false, 1, true, {kEntered}},
    {"EnterWithoutAnswerToTheQueryPrompts",       Start::fresh, System::unreadable, false, Event::enter, true, false, 1, true, {kEntered}},
    {"EnterRefusedLeavesItOffAndPending",         Start::fresh, System::clear, true, Event::enter, false, true, 1, false, {kEnterRefused}},
    {"EnterRefusedBesideAnotherHolderStaysOff",   Start::fresh, System::otherHolds, true, Event::enter, false, true, 1, false, {kEnterRefused}},
    {"EnterRefusedAgainStaysPending",             Start::pending, System::clear, true, Event::enter, false, true, 1, false, {kEnterRefused}},
    {"EnterWhenOnDoesNothing",                    Start::enabledByUs, System::clear, false, Event::enter, true, false, 0, true, {}},
    // exit
    {"ExitReleasesTheInhibitor",                  Start::enabledByUs, System::clear, false, Event::exit, false, false, 0, false, {kExited}},
    {"ExitBesideAnotherHolderReleasesOnlyOurs",   Start::enabledByUs, System::otherHolds, false, Event::exit, false, false, 0, false, {kExited}},
    {"ExitWhenNeverOnDoesNothingEvenIfBlocked",   Start::launchedWhileOtherHolds, System::otherHolds, false, Event::exit, false, false, 0, false, {}},
    {"ExitKeepsPending",                          Start::pending, System::clear, false, Event::exit, false, true, 0, false, {}},
    // termination
    {"TerminateReleases",                         Start::enabledByUs, System::clear, false, Event::terminate, true, false, 0, false, {kShutdownReset}},
    {"TerminateBesideAnotherHolderReleasesOurs",  Start::enabledByUs, System::otherHolds, false, Event::terminate, true, false, 0, false, {kShutdownReset}},
    {"TerminateWithoutAnswerStillReleases",       Start::enabledByUs, System::unreadable, false, Event::terminate, true, false, 0, false, {kShutdownReset}},
    {"TerminateWhenOffDoesNothing",               Start::launchedWhileOtherHolds, System::otherHolds, false, Event::terminate, false, false, 0, false, {}},
    {"TerminateForUpdateRelaunchKeepsIt",         Start::enabledByUs, System::clear, false, Event::terminateRelaunching, true, false, 0, true, {kSkipReset}},
};
// clang-format on

class PortableModeTable : public ::testing::TestWithParam<Row> {
 protected:
  // Shared with the controller, so the test keeps a handle to set the fake's answers and read what
  // it saw.
  std::shared_ptr<FakeLoginManager> logind = std::make_shared<FakeLoginManager>();
  bool relaunching = false;
  // The lambda reads relaunching at each call, so setting it just before forceResetOnShutdown
  // takes effect; relaunching is declared before controller and so is built first.
  PortableModeController controller{logind, [this] { return relaunching; }};

  // Any Inhibit calls and log lines made here fall before the snapshot and capture that Transition
  // takes, so they are not counted against the row.
  void reach(Start start) {
    switch (start) {
      case Start::fresh:
        break;
      case Start::pending:
        // One refused enter leaves the controller pending; enter returns the error, hence
        // has_value is asserted true. The refusal is cleared so only setSystem decides the event's
        // outcome.
        logind->refusal = "earlier refusal";
        ASSERT_TRUE(controller.enter().has_value());
        logind->refusal.reset();
        break;
      case Start::enabledByUs:
        // A successful enter returns no error and leaves one inhibitor of ours open in the fake.
        ASSERT_FALSE(controller.enter().has_value());
        break;
      case Start::launchedWhileOtherHolds:
        // Another program's lid lock seen at sync leaves the controller off; others is cleared
        // again by setSystem.
        logind->others = {systemtest::otherLidBlock()};
        controller.syncStateFromSystem();
        ASSERT_FALSE(controller.enabled());
        break;
    }
  }

  // others and listError are reset first because reach may have left them set; refusal is only
  // ever set here, as reach already cleared it.
  void setSystem(System system, bool refuse) {
    logind->others.clear();
    logind->listError.reset();
    if (system == System::otherHolds) logind->others = {systemtest::otherLidBlock()};
    if (system == System::unreadable) logind->listError = kNoLogind;
    if (refuse) logind->refusal = kRefused;
  }
};

TEST_P(PortableModeTable, Transition) {
  const Row& row = GetParam();
  reach(row.start);
  setSystem(row.system, row.refuse);
  const int promptsBefore = logind->inhibitCalls();
  // Created after the setup, so the lines reach logged are not among those compared; e.g. the row
  // entering beside another holder expects only kEntered.
  testsupport::LogCapture logs;

  // Stays empty for launch and terminate events, which return nothing; every row with refuse set
  // uses the enter event.
  std::optional<kestrune::PortableError> error;
  switch (row.event) {
    case Event::launch:
      controller.syncStateFromSystem();
      break;
    case Event::enter:
      error = controller.enter();
      break;
    case Event::exit:
      error = controller.exit();
      break;
    case Event::terminate:
      // In the rows the reset releases our inhibitor yet enabled stays true, so holds and enabled
      // differ afterwards.
      controller.forceResetOnShutdown();
      break;
    case Event::terminateRelaunching:
      relaunching = true;
      controller.forceResetOnShutdown();
      break;
  }

  EXPECT_EQ(controller.enabled(), row.enabled);
  EXPECT_EQ(controller.pendingPermission(), row.pending);
  EXPECT_EQ(logind->inhibitCalls() - promptsBefore, row.prompts);
  EXPECT_EQ(controller.holdsInhibitor(), row.holds);
  // Checks through the fake's pipe rather than the controller: heldByUs counts read ends not yet
  // hung up, so it sees whether the lock's write end was closed.
  EXPECT_EQ(logind->heldByUs(), row.holds ? 1 : 0) << "logind's view of our inhibitor";
  EXPECT_EQ(error.has_value(), row.refuse);
  if (error) {
    EXPECT_EQ(error->description(), std::string("pmset admin failed: ") + kRefused);
  }

  std::vector<Line> lines;
  for (const auto& l : logs.lines()) {
    if (l.category == kCategory) lines.push_back({l.type, l.text});
  }
  EXPECT_EQ(lines, row.lines);
}

// Each row name becomes the test name, so names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(States, PortableModeTable, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortableMode, AsksLogindToBlockLidSwitchSleepAndIdle) {
  auto logind = std::make_shared<FakeLoginManager>();
  PortableModeController controller(logind, [] { return false; });
  ASSERT_FALSE(controller.enter().has_value());
  const std::vector<kestrune::InhibitRequest> requests = logind->requests();
  ASSERT_EQ(requests.size(), 1u);
  const kestrune::InhibitRequest& r = requests.front();
  // The three kinds are sent as one colon-joined string, in this order.
  EXPECT_EQ(r.what, "handle-lid-switch:sleep:idle");
  EXPECT_EQ(r.mode, "block");
  EXPECT_EQ(r.who, "Orvane");
  EXPECT_FALSE(r.why.empty());
}

// Only our own blocking lid inhibitor counts as sleep disabled: another program's (or another
// host instance's) lock may go away at any moment.
TEST(PortableMode, OnlyOurOwnBlockingLidInhibitorCountsAsSleepDisabled) {
  struct Case {
    kestrune::Inhibitor inhibitor;
    bool counts;
  };
  // Every case uses this process's pid except one, so the cases change one field at a time: what,
  // mode, pid or who.
  const auto self = static_cast<uint32_t>(::getpid());
  // "sleep:handle-lid-switch:idle" counts because one colon-separated part equals
  // handle-lid-switch; "handle-lid-switch-docked" and "xhandle-lid-switch" do not, so the match is
  // on whole parts, not substrings.
  const Case cases[] = {
      {{"handle-lid-switch", "Orvane", "", "block", 0, self}, true},
      {{"sleep:handle-lid-switch:idle", "Orvane", "", "block", 0, self}, true},
      {{"handle-lid-switch", "Orvane", "", "delay", 0, self}, false},
      {{"sleep:idle", "Orvane", "", "block", 0, self}, false},
      {{"handle-lid-switch-docked", "Orvane", "", "block", 0, self}, false},
      {{"xhandle-lid-switch", "Orvane", "", "block", 0, self}, false},
      {{"handle-lid-switch", "Orvane", "", "block", 0, self + 1}, false},
      {{"handle-lid-switch", "xfce4-power-manager", "", "block", 0, self}, false},
      {{"handle-lid-switch", "xfce4-power-manager", "", "block", 0, 4242}, false},
  };
  for (const Case& c : cases) {
    auto logind = std::make_shared<FakeLoginManager>();
    // Put in others, the inhibitor is listed with the pid given here, so a self entry looks like
    // our own although no descriptor was handed out.
    logind->others = {c.inhibitor};
    PortableModeController controller(logind, [] { return false; });
    EXPECT_EQ(controller.readDisableSleep(), std::optional<bool>(c.counts))
        << c.inhibitor.what << " " << c.inhibitor.mode;
  }
}

// A second click while the first one's password prompt is open waits for it, then finds the
// mode on and asks nobody.
TEST(PortableMode, SecondToggleWaitsForTheFirstPrompt) {
  auto logind = std::make_shared<FakeLoginManager>();
  // The first Inhibit call waits inside the fake until releasePrompt.
  logind->holdAtPrompt = true;
  PortableModeController controller(logind, [] { return false; });

  std::optional<kestrune::PortableError> first, second;
  std::thread a([&] { first = controller.enter(); });
  // Returns once the first thread is inside inhibit; the fake's wait there releases its mutex, so
  // a second call reaching the fake would also be counted.
  logind->waitUntilAtPrompt();
  std::thread b([&] { second = controller.enter(); });
  // Gives the second click time to reach the lock; the outcome does not depend on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The first enter then finishes with an inhibitor; the second, serialized behind it by the
  // controller, finds the mode on and never calls Inhibit, so the count stays 1.
  logind->releasePrompt();
  a.join();
  // Both threads are joined before first and second, which they write, are read.
  b.join();

  EXPECT_FALSE(first.has_value());
  EXPECT_FALSE(second.has_value());
  EXPECT_EQ(logind->inhibitCalls(), 1);
  EXPECT_TRUE(controller.enabled());
}

}  // namespace
