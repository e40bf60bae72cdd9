/*
 * Tests TrayFrontEnd on the offscreen platform, which offers no system tray. Without a tray the
 * panel is shown as a small window, its look and accessible description follow the fixture's
 * permissions, and its menu rows open the front end's own settings and onboarding windows rather
 * than the fixture's recorders. A settings tab named in KTN_OPEN_SETTINGS opens at launch.
 */
#include "kestrune/ui/tray_front_end.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "kestrune/ui/panel/menu_item_row.h"
#include "kestrune/ui/panel/tray_panel.h"
#include "kestrune/ui/support/ui_fixture.h"

using namespace kestrune;
using uitest::UiFixture;

namespace {

// Returns the first visible top-level widget with exactly this title, or null.
QWidget* visibleWindowTitled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowTitle() == title) return w;
  }
  return nullptr;
}

void closeAll() {
  // Hides, not deletes, every top-level window.
  for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
}

// Without a system tray (the offscreen platform has none) the panel is a small window, and the
// state's windows are the interface's own.
TEST(TrayFrontEndTest, WithoutATrayThePanelIsAWindowAndTheStateOpensOurWindows) {
  UiFixture f({.screen = false});
  TrayFrontEnd front(f.context(), false);
  EXPECT_FALSE(front.hasTray());
  EXPECT_EQ(front.panel().mode(), TrayPanel::Mode::window);
  EXPECT_TRUE(front.panel().isVisible());
  EXPECT_EQ(front.look().kind, MenuBarLabel::Kind::warning);
  EXPECT_EQ(front.panel().accessibleDescription(), QString::fromUtf8("権限警告"));
  // Granting both permissions turns the look into the host label at full strength, 1.0, and clears
  // the description.
  f.grant(true, true);
  EXPECT_EQ(front.look(), (MenuBarLabel::Look{MenuBarLabel::Kind::host, 1.0}));
  EXPECT_TRUE(front.panel().accessibleDescription().isEmpty());

  front.panel().view().row(f.text("menu.pairing"))->click();
  uitest::settle();
  EXPECT_NE(visibleWindowTitled(f.text("win.settingsTitle")), nullptr);
  EXPECT_TRUE(f.settingsShown.empty());  // not the fixture's recorder

  front.panel().view().row(f.text("menu.guide"))->click();
  uitest::settle();
  QWidget* onboarding = visibleWindowTitled(QStringLiteral("Orvane"));
  ASSERT_NE(onboarding, nullptr);
  EXPECT_EQ(f.onboardingShown, 0);
  closeAll();
}

TEST(TrayFrontEndTest, SettingsAskedForAtLaunchOpenOnThatTab) {
  UiFixture f({.environment = {{"KTN_OPEN_SETTINGS", QStringLiteral("permissions")}}});
  TrayFrontEnd front(f.context(), false);
  // Polls, since the settings window may appear only after events have been processed.
  ASSERT_TRUE(uitest::waitUntil([&] { return visibleWindowTitled(f.text("win.settingsTitle")) != nullptr; }));
  QWidget* settings = visibleWindowTitled(f.text("win.settingsTitle"));
  // The permissions tab is recognised by its diagnosticsSwitch child.
  EXPECT_NE(settings->findChild<QWidget*>(QStringLiteral("diagnosticsSwitch")), nullptr);
  closeAll();
}

}  // namespace
