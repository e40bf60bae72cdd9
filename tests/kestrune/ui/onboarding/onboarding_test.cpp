/*
 * Drives the onboarding window through OnboardingController over a UiFixture whose permissions,
 * settings, state and environment the tests set. OnboardingView moves through the welcome,
 * permissions, setup and ready pages, which the dots number 0 to 3. The page variable can pin a
 * page; while the page is not pinned, tick() leaves the permissions page once both permissions are
 * granted. Closing the window only hides it. Finishing the ready page stores completion, opens
 * settings at pairing and drops the window, so the next show() starts anew.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "kestrune/ui/controls/pill_button.h"
#include "kestrune/ui/controls/switch_toggle.h"
#include "kestrune/ui/onboarding/onboarding_controller.h"
#include "kestrune/ui/onboarding/onboarding_view.h"
#include "kestrune/ui/onboarding/page_dots.h"
#include "kestrune/ui/support/ui_fixture.h"

using namespace kestrune;
using uitest::UiFixture;

namespace {

// The onboarding window over a fixture; "KTN_ONBOARDING_PAGE" comes from the fixture's map.
struct Onboarding {
  // The lookup reads the fixture's environment map each time the controller asks, and it holds f
  // by reference, so the fixture must outlive this object.
  explicit Onboarding(UiFixture& f)
      : controller(f.context(), [&f](const char* name) -> std::optional<QString> {
          auto it = f.environment.find(name);
          if (it == f.environment.end()) return std::nullopt;
          return it->second;
        }) {}

  OnboardingView& view() const { return *controller.view(); }
  template <class T>
  T* find(const char* name) const {
    // settle() first lets queued events and re-renders run, so the search sees the current page's
    // widgets.
    uitest::settle();
    return controller.window()->findChild<T*>(QLatin1String(name));
  }
  int dots() const {
    uitest::settle();
    // The dots' current index equals the page number, 3 for the ready page.
    return controller.window()->findChild<PageDots*>()->current();
  }

  OnboardingController controller;
};

TEST(OnboardingViewTest, StartingPageFromTheVariable) {
  struct Case {
    std::optional<QString> value;
    int page;
  } cases[] = {
      {std::nullopt, 0}, {"1", 1}, {"+2", 2}, {"-1", -1}, {"7", 7},  {"03", 3},
      {"abc", 0},        {"", 0},  {" 1", 0}, {"1.5", 0}, {"2x", 0}, {"99999999999", 0},
  };
  // Only decimal integers with an optional sign are taken, leading zeros allowed ("03" gives 3);
  // whitespace, fractions, trailing letters, the empty string and a value beyond int's range
  // ("99999999999") all give page 0, as does an absent variable.
  for (const Case& c : cases) {
    EXPECT_EQ(OnboardingView::initialPage(c.value), c.page) << (c.value ? c.value->toStdString() : "absent");
  }
}

TEST(OnboardingViewTest, PagesOutsideTheFirstThreeShowTheReadyPage) {
  // "-1" and "7" lie outside pages 0 to 2, and "3" is the ready page itself; all three show ready
  // with its diagnostics switch.
  for (const char* value : {"7", "-1", "3"}) {
    UiFixture f;
    f.environment[OnboardingView::kPageVariable] = QString::fromLatin1(value);
    Onboarding o(f);
    o.controller.show();
    EXPECT_EQ(o.view().shownPage(), OnboardingView::ready) << value;
    EXPECT_EQ(o.dots(), 3);
    EXPECT_NE(o.find<SwitchToggle>(OnboardingView::kDiagnostics), nullptr);
  }
}

TEST(OnboardingViewTest, WelcomeSkipsThePermissionsPageWhenBothAreGranted) {
  for (bool granted : {false, true}) {
    // With both permissions granted, Continue on welcome goes straight to setup; otherwise it
    // stops at permissions.
    UiFixture f({.screen = granted, .accessibility = granted});
    Onboarding o(f);
    o.controller.show();
    EXPECT_EQ(o.view().page(), OnboardingView::welcome);
    o.find<PillButton>(OnboardingView::kPrimaryButton)->click();
    EXPECT_EQ(o.view().page(), granted ? OnboardingView::setup : OnboardingView::permissions);
    EXPECT_EQ(o.dots(), o.view().page());
  }
}

TEST(OnboardingViewTest, PermissionsPageMovesOnOnlyOnceBothAreGranted) {
  UiFixture f({.screen = false, .accessibility = false});
  Onboarding o(f);
  o.controller.show();
  o.find<PillButton>(OnboardingView::kPrimaryButton)->click();
  ASSERT_EQ(o.view().page(), OnboardingView::permissions);
  // The page has no Continue button, so only tick() moves it on.
  EXPECT_TRUE(o.view().autoAdvance());
  EXPECT_EQ(o.find<PillButton>(OnboardingView::kPrimaryButton), nullptr);  // no way on by button

  // One of two: the timer's tick keeps the page.
  f.flags->accessibility = true;
  o.find<PillButton>(OnboardingView::kAccessibility)->click();  // "Allow" refreshes at once
  // The screen permission is still missing, so the tick keeps the page.
  o.view().tick();
  EXPECT_EQ(o.view().page(), OnboardingView::permissions);
  EXPECT_NE(o.find<QWidget>(OnboardingView::kAccessibility), nullptr);
  // Once granted, the accessibility row remains but is no longer a PillButton.
  EXPECT_EQ(o.find<PillButton>(OnboardingView::kAccessibility), nullptr);  // "Allowed" now

  f.grant(true, true);
  o.view().tick();
  EXPECT_EQ(o.view().page(), OnboardingView::setup);
  EXPECT_EQ(o.dots(), 2);
}

TEST(OnboardingViewTest, APinnedPageStaysPut) {
  UiFixture f;  // both granted
  f.environment[OnboardingView::kPageVariable] = QStringLiteral("1");
  Onboarding o(f);
  o.controller.show();
  // A page set by the variable turns auto-advance off, so even with both permissions granted the
  // tick leaves it on permissions.
  EXPECT_FALSE(o.view().autoAdvance());
  o.view().tick();
  uitest::settle();
  EXPECT_EQ(o.view().page(), OnboardingView::permissions);
}

TEST(OnboardingViewTest, RecommendedSettingsSwitchesAskTheState) {
  UiFixture f;
  f.environment[OnboardingView::kPageVariable] = QStringLiteral("2");
  Onboarding o(f);
  o.controller.show();
  o.find<SwitchToggle>(OnboardingView::kLaunchAtLogin)->click();
  // Each switch writes through to the fixture and then shows the state read back, so the remote
  // switch, on at the start, ends off.
  EXPECT_TRUE(f.launchAtLogin);
  EXPECT_TRUE(o.find<SwitchToggle>(OnboardingView::kLaunchAtLogin)->isOn());
  o.find<SwitchToggle>(OnboardingView::kRemote)->click();
  EXPECT_FALSE(f.state->enabled());
  EXPECT_FALSE(o.find<SwitchToggle>(OnboardingView::kRemote)->isOn());
  o.find<PillButton>(OnboardingView::kPrimaryButton)->click();
  EXPECT_EQ(o.view().page(), OnboardingView::ready);
}

TEST(OnboardingViewTest, ConsentIsStoredOnEachChange) {
  UiFixture f;
  // Consent starts false, so the first click must both show and store true.
  f.settings.setValue("ktn.diagnosticsEnabled", false);
  f.environment[OnboardingView::kPageVariable] = QStringLiteral("3");
  Onboarding o(f);
  o.controller.show();
  auto* consent = o.find<SwitchToggle>(OnboardingView::kDiagnostics);
  EXPECT_FALSE(consent->isOn());
  consent->click();
  EXPECT_TRUE(consent->isOn());
  EXPECT_TRUE(o.view().diagnosticsEnabled());
  EXPECT_TRUE(f.settings.value("ktn.diagnosticsEnabled").toBool());
}

TEST(OnboardingControllerTest, ClosingHidesButFinishingStartsAfresh) {
  UiFixture f({.screen = false});
  f.settings.remove(QLatin1String(AppState::hasCompletedOnboardingKey));
  Onboarding o(f);
  o.controller.show();
  QWidget* window = o.controller.window();
  // The onboarding window opens at a fixed 360 by 500.
  EXPECT_EQ(window->size(), QSize(360, 500));
  o.find<PillButton>(OnboardingView::kPrimaryButton)->click();
  ASSERT_EQ(o.view().page(), OnboardingView::permissions);

  // The close button only hides: the page survives, and completion is not stored.
  window->close();
  uitest::settle();
  o.controller.show();
  // The same window object comes back after show(), since closing only hid it.
  EXPECT_EQ(o.controller.window(), window);
  EXPECT_EQ(o.view().page(), OnboardingView::permissions);
  EXPECT_FALSE(f.settings.contains(QLatin1String(AppState::hasCompletedOnboardingKey)));

  // "Get Started" on the ready page.
  f.grant(true, true);
  o.view().tick();
  o.find<PillButton>(OnboardingView::kPrimaryButton)->click();
  ASSERT_EQ(o.view().page(), OnboardingView::ready);
  o.find<PillButton>(OnboardingView::kPrimaryButton)->click();
  uitest::settle();
  // Finishing stores completion, destroys the window and asks for settings at the pairing page.
  EXPECT_TRUE(f.settings.value(QLatin1String(AppState::hasCompletedOnboardingKey)).toBool());
  EXPECT_EQ(o.controller.window(), nullptr);
  EXPECT_EQ(f.settingsShown, (std::vector<std::optional<QString>>{QStringLiteral("pairing")}));

  // Reopened from the menu: a new window at the welcome page.
  o.controller.show();
  ASSERT_NE(o.controller.window(), nullptr);
  EXPECT_EQ(o.view().page(), OnboardingView::welcome);
}

TEST(OnboardingViewTest, LanguageSwitchReRendersThePage) {
  UiFixture f;
  Onboarding o(f);
  o.controller.show();
  EXPECT_EQ(o.find<PillButton>(OnboardingView::kPrimaryButton)->titleText(), QStringLiteral("Continue"));
  // chooseLanguage switches the store and the page re-renders in place; the expected title is read
  // through the fixture for the same key.
  f.chooseLanguage(QStringLiteral("ja"));
  EXPECT_EQ(o.find<PillButton>(OnboardingView::kPrimaryButton)->titleText(), f.text("onb.continue"));
  EXPECT_NE(f.text("onb.continue"), QStringLiteral("Continue"));
}

}  // namespace
