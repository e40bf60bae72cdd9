// The "Allow" actions: first and later screen-recording requests of a run, and the refresh
// that every action ends with (X11 has no prompt to show).
#include "kestrune/system/permissions_gate.h"

#include <gtest/gtest.h>

#include "kestrune/system/permission_checker.h"

namespace {

using kestrune::PermissionsGate;
using ScreenRequest = PermissionsGate::ScreenRequest;

// Checker whose screen answer the test sets; accessibility is always reported as not trusted.
class FakeChecker final : public kestrune::PermissionChecker {
 public:
  bool screen = false;
  bool screenCaptureAccess() override { return screen; }
  bool accessibilityTrusted() override { return false; }
};

TEST(PermissionsGate, ScreenRecordingRequest) {
  struct Case {
    bool granted;
    bool askedBefore;
    ScreenRequest outcome;
    bool askedAfter;
  };
  // Columns: granted, flag before, outcome, flag after. The flag ends true whenever no grant is
  // found and is left as it was when granted; e.g. {false, false} prompts and sets it, {false,
  // true} opens settings.
  const Case cases[] = {
      {true, false, ScreenRequest::alreadyGranted, false},
      {true, true, ScreenRequest::alreadyGranted, true},
      {false, false, ScreenRequest::prompted, true},
      {false, true, ScreenRequest::openedSettings, true},
  };
  for (const Case& c : cases) {
    FakeChecker checker;
    checker.screen = c.granted;
    bool asked = c.askedBefore;
    int refreshes = 0;
    EXPECT_EQ(PermissionsGate::requestScreenRecording(checker, asked, [&] { ++refreshes; }), c.outcome)
        << "granted " << c.granted << ", asked before " << c.askedBefore;
    EXPECT_EQ(asked, c.askedAfter);
    // Every outcome, granted or not, runs the refresh callback exactly once.
    EXPECT_EQ(refreshes, 1);
  }
}

TEST(PermissionsGate, OnlyTheFirstRequestOfARunCountsAsThePrompt) {
  FakeChecker checker;
  bool asked = false;
  // An empty callback is passed here; checker.screen stays false, so only the flag decides each
  // outcome.
  EXPECT_EQ(PermissionsGate::requestScreenRecording(checker, asked, {}), ScreenRequest::prompted);
  EXPECT_EQ(PermissionsGate::requestScreenRecording(checker, asked, {}), ScreenRequest::openedSettings);
  EXPECT_EQ(PermissionsGate::requestScreenRecording(checker, asked, {}), ScreenRequest::openedSettings);
  bool nextRun = false;  // the flag is not persisted
  EXPECT_EQ(PermissionsGate::requestScreenRecording(checker, nextRun, {}), ScreenRequest::prompted);
}

TEST(PermissionsGate, AccessibilityRequestRefreshesAndNoSettingsPageOpens) {
  int refreshes = 0;
  PermissionsGate::requestAccessibility([&] { ++refreshes; });
  EXPECT_EQ(refreshes, 1);
  // The test expects false for the screen-capture anchor: no settings page is opened.
  EXPECT_FALSE(PermissionsGate::openSettings(PermissionsGate::kScreenCaptureAnchor));
}

}  // namespace
