/*
 * Each test launches a fresh state through the harness, lets the queued launch work run, then
 * checks what the recording session was asked, what reached settings, which windows opened and
 * which change signals fired. Session calls are compared as whole ordered lists, so the order in
 * which the state installs its hooks, starts, stops and notifies is itself under test. Status
 * reports come from another thread and are awaited with spinUntil.
 */
#include "kestrune/app/app_state.h"

#include <gtest/gtest.h>

#include "app_state_harness.h"

using apptest::Harness;
using apptest::settle;
using apptest::spinFor;
using apptest::spinUntil;
using kestrune::AppState;
using kestrune::SessionStatus;

namespace {

using Calls = std::vector<std::string>;
// The status callback and input router are installed at every launch; start follows them only when
// remote connection is on.
const Calls kHooksThenStart = {"setOnStatus", "setInputRouter", "start"};
const Calls kHooksOnly = {"setOnStatus", "setInputRouter"};

TEST(AppStateLaunch, RemoteConnectionFollowsTheStoredSwitchAndAutostart) {
  struct Case {
    const char* name;
    std::optional<QString> stored;     // "ktn.remoteEnabled" before launch
    std::optional<QString> autostart;  // "KTN_AUTOSTART"
    bool enabled;
  };
  // Traces: a stored "false" with KTN_AUTOSTART "1" launches enabled, while "true" or an empty
  // value does not, so only "1" forces it on. KTN_AUTOSTART "0" never turns a stored "true" off. A
  // stored "maybe" is treated as never written, so the default of on applies.
  const Case cases[] = {
      {"first launch", std::nullopt, std::nullopt, true},
      {"stored true", "true", std::nullopt, true},
      {"stored false", "false", std::nullopt, false},
      {"stored false, KTN_AUTOSTART=1", "false", "1", true},
      {"stored false, KTN_AUTOSTART=true", "false", "true", false},
      {"stored false, KTN_AUTOSTART empty", "false", "", false},
      {"stored true, KTN_AUTOSTART=0", "true", "0", true},
      {"unreadable value counts as absent", "maybe", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness per case, so settings and environment never carry over between cases.
    Harness h;
    if (c.stored) h.settings.setValue(AppState::remoteEnabledKey, *c.stored);
    if (c.autostart) h.environment[AppState::autostartVariable] = *c.autostart;

    auto state = h.launch();
    EXPECT_EQ(state->enabled(), c.enabled);
    // The session's calls are only complete after the queued launch work has run, so it is settled
    // before comparing.
    settle();
    // The hooks are installed first, then the session starts (when it does).
    EXPECT_EQ(h.session->snapshot(), c.enabled ? kHooksThenStart : kHooksOnly);
    if (!c.enabled) {
      EXPECT_EQ(state->statusText(), "Stopped");
    }
    // The launch decision never writes the switch.
    EXPECT_EQ(h.stored(AppState::remoteEnabledKey), c.stored);
  }
}

TEST(AppStateLaunch, WritesTheStartUpLineAndMirrorsPortableModeFromTheSystem) {
  Harness h;
  // Some other holder already blocks the lid switch: that lock is not ours, portable mode is off.
  h.logind->inForce.push_back({"handle-lid-switch:sleep", "someone", "why", "block", 0, 1});
  // Checked straight after launch, without settling: the mirrored portable state and the start-up
  // log line are in place once construction returns.
  auto state = h.launch();
  EXPECT_FALSE(state->portableMode());
  // Exactly one line has been logged so far, in category|message form.
  EXPECT_EQ(h.fileLog->lines, std::vector<std::string>{"app|app 起動"});
}

TEST(AppStateLaunch, OpensTheWindowsAskedForAfterLaunch) {
  struct Case {
    const char* name;
    bool completedOnboarding;
    std::map<std::string, QString> environment;
    int onboardingShown;
    std::vector<std::optional<QString>> settingsShown;
  };
  // KTN_ONBOARDING reopens onboarding only with the value "1"; KTN_OPEN_SETTINGS opens settings
  // whenever it is set, even to an empty value, and passes that value as the tab; on a first
  // launch both open.
  const Case cases[] = {
      {"first launch shows onboarding", false, {}, 1, {}},
      {"completed onboarding shows nothing", true, {}, 0, {}},
      {"KTN_ONBOARDING=1 shows it again", true, {{"KTN_ONBOARDING", "1"}}, 1, {}},
      {"KTN_ONBOARDING=true does not", true, {{"KTN_ONBOARDING", "true"}}, 0, {}},
      {"KTN_OPEN_SETTINGS names the tab", true, {{"KTN_OPEN_SETTINGS", "pairing"}}, 0, {QString("pairing")}},
      {"KTN_OPEN_SETTINGS with any value opens", true, {{"KTN_OPEN_SETTINGS", ""}}, 0, {QString("")}},
      {"both on first launch", false, {{"KTN_OPEN_SETTINGS", "general"}}, 1, {QString("general")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    if (c.completedOnboarding) h.settings.setValue(AppState::hasCompletedOnboardingKey, true);
    h.environment = c.environment;

    auto state = h.launch();
    settle();
    // Delayed: nothing opens while the launch's own queued work runs.
    EXPECT_EQ(h.windows->onboardingShown, 0);
    EXPECT_TRUE(h.windows->settingsShown.empty());

    // Three times the delay leaves room for timer slack before the counts are checked.
    spinFor(3 * AppState::launchWindowDelayMs);
    EXPECT_EQ(h.windows->onboardingShown, c.onboardingShown);
    EXPECT_EQ(h.windows->settingsShown, c.settingsShown);
  }
}

TEST(AppStateLaunch, WithoutAnInterfaceTheWindowsAreNoOps) {
  Harness h;
  h.withWindows = false;
  // With no window factories, both the environment-driven opening and the direct show calls below
  // must leave the records untouched.
  h.environment["KTN_OPEN_SETTINGS"] = "pairing";
  auto state = h.launch();
  spinFor(3 * AppState::launchWindowDelayMs);
  state->settingsController().show(QString("general"));
  state->onboardingController().show();
  EXPECT_EQ(h.windows->onboardingShown, 0);
  EXPECT_TRUE(h.windows->settingsShown.empty());
}

TEST(AppStateToggle, TogglingTwiceStoresFalseThenTrueAndStopsThenStarts) {
  Harness h;
  auto state = h.launch();
  settle();
  int enabledChanges = 0;
  QObject::connect(state.get(), &AppState::enabledChanged, [&] { ++enabledChanges; });

  // toggleEnabled stores the switch and flips enabled() at once, but the stop reaches the session
  // only through queued work, hence the settle before checking it.
  state->toggleEnabled();
  EXPECT_FALSE(state->enabled());
  EXPECT_EQ(h.stored(AppState::remoteEnabledKey), QString("false"));
  settle();
  EXPECT_EQ(h.session->snapshot().back(), "stop");

  state->toggleEnabled();
  EXPECT_TRUE(state->enabled());
  EXPECT_EQ(h.stored(AppState::remoteEnabledKey), QString("true"));
  settle();
  // The full history shows the hooks are installed once, at launch, and not again on restart.
  EXPECT_EQ(h.session->snapshot(), (Calls{"setOnStatus", "setInputRouter", "start", "stop", "start"}));
  // One enabledChanged per toggle.
  EXPECT_EQ(enabledChanges, 2);
}

TEST(AppStatePairing, RegeneratingTellsTheRunningSessionAtOnce) {
  Harness h;
  auto state = h.launch();
  settle();
  const std::string before = state->pairing().payload().s;
  // No settle follows: pairingChanged must already be recorded when regenerate returns.
  state->pairing().regenerate();
  ASSERT_NE(state->pairing().payload().s, before);
  EXPECT_EQ(h.session->snapshot(), (Calls{"setOnStatus", "setInputRouter", "start", "pairingChanged"}));
}

TEST(AppStateStatus, StatusTextFollowsTheSessionsReports) {
  struct Case {
    SessionStatus status;
    const char* text;
  };
  // idle maps to "Stopped", the same text shown before any report arrives.
  const Case cases[] = {
      {SessionStatus::waitingForViewer, "Waiting (viewer not connected)"},
      {SessionStatus::viewerConnected, "Connected (viewer)"},
      {SessionStatus::connecting, "Connecting…"},
      {SessionStatus::reconnecting, "Reconnecting…"},
      {SessionStatus::idle, "Stopped"},
  };
  Harness h;
  auto state = h.launch();
  settle();
  EXPECT_EQ(state->statusText(), "Stopped");
  std::vector<QString> texts;
  QObject::connect(state.get(), &AppState::statusTextChanged, [&](const QString& t) { texts.push_back(t); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    h.reportStatus(c.status);
    // The report is delivered from another thread, so the test waits until the state has applied
    // it.
    ASSERT_TRUE(spinUntil([&] { return state->sessionStatus() == c.status; }));
    EXPECT_EQ(state->statusText(), QString::fromUtf8(c.text));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), QString::fromUtf8(c.text));
  }
}

TEST(AppStateStatus, RepeatedReportsNotifyOnceAndSwitchedOffShowsStopped) {
  Harness h;
  auto state = h.launch();
  settle();
  int statuses = 0;
  QObject::connect(state.get(), &AppState::sessionStatusChanged, [&] { ++statuses; });
  // Two identical reports in a row must emit sessionStatusChanged only once.
  h.reportStatus(SessionStatus::viewerConnected);
  h.reportStatus(SessionStatus::viewerConnected);
  settle();
  EXPECT_EQ(statuses, 1);

  // Switched off, the text says "Stopped" even before the session reports idle.
  state->toggleEnabled();
  // The toggle does not reset the stored status; only the text depends on the switch.
  EXPECT_EQ(state->sessionStatus(), SessionStatus::viewerConnected);
  EXPECT_EQ(state->statusText(), "Stopped");
}

TEST(AppStatePermissions, ThePollPicksUpAGrantWithoutBeingAsked) {
  Harness h;
  h.permissions->accessibility = true;
  auto state = h.launch();
  // Both grants are read during launch, before any poll has run.
  EXPECT_FALSE(state->hasScreenRecording());
  EXPECT_TRUE(state->hasAccessibility());
  int screen = 0;
  int accessibility = 0;
  QObject::connect(state.get(), &AppState::hasScreenRecordingChanged, [&] { ++screen; });
  QObject::connect(state.get(), &AppState::hasAccessibilityChanged, [&] { ++accessibility; });

  h.permissions->screen = true;
  // Nothing asks the state to recheck; only its periodic poll can notice the new grant.
  ASSERT_TRUE(spinUntil([&] { return state->hasScreenRecording(); }));
  // Further polls see no change and stay quiet.
  spinFor(AppState::permissionPollMs + 500);
  EXPECT_EQ(screen, 1);
  EXPECT_EQ(accessibility, 0);
}

TEST(AppStateLoginItem, LaunchAtLoginIsReadBackFromTheSystem) {
  struct Case {
    const char* name;
    bool refuses;
    bool want;
    bool expected;
  };
  // With a refusing login item the set call is ignored, so reading back gives false even though
  // true was asked for.
  const Case cases[] = {
      {"registered", false, true, true},
      {"registration refused", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.loginItemRefuses = c.refuses;
    auto state = h.launch();
    // Starts false because the harness's login item starts disabled.
    EXPECT_FALSE(state->launchAtLogin());
    state->setLaunchAtLogin(c.want);
    EXPECT_EQ(state->launchAtLogin(), c.expected);
  }
}

TEST(AppStatePortable, ToggleReportsTheControllersStateAndPendingPermission) {
  struct Case {
    const char* name;
    bool refuse;
    bool portableMode;
    bool pending;
  };
  // A refused inhibit request leaves portable mode off and marks the permission as pending
  // instead.
  const Case cases[] = {
      {"granted", false, true, false},
      {"password refused", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.logind->refuse = c.refuse;
    auto state = h.launch();
    int changes = 0;
    QObject::connect(state.get(), &AppState::portableModeChanged, [&] { ++changes; });
    QObject::connect(state.get(), &AppState::portablePendingPermissionChanged, [&] { ++changes; });
    state->togglePortableMode();
    // Either signal ends the wait; which one fires depends on whether the request was granted.
    ASSERT_TRUE(spinUntil([&] { return changes > 0; }));
    EXPECT_EQ(state->portableMode(), c.portableMode);
    EXPECT_EQ(state->portablePendingPermission(), c.pending);
  }
}

TEST(AppStateTermination, CleansUpOnceAndLeavesTheSessionRunning) {
  Harness h;
  auto state = h.launch();
  settle();
  // Called twice, yet destroyVirtualDisplay appears once and no stop follows: termination removes
  // the virtual display but leaves the session running.
  state->prepareForTermination();
  state->prepareForTermination();
  EXPECT_EQ(h.session->snapshot(),
            (Calls{"setOnStatus", "setInputRouter", "start", "destroyVirtualDisplay"}));
}

}  // namespace
