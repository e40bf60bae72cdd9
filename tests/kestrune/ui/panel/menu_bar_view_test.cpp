/*
 * Tests the tray panel's contents and placement. MenuBarView builds a MenuItemRow for each menu
 * entry from the fixture's state and updates the rows after settle() when permissions, the
 * portable switch, the pairing's storage, the session status or the language change. It reports
 * clicks through the Actions it is given. TrayPanel hosts the view either as a pop-up or as a
 * window and places the pop-up against the tray icon's rectangle. MenuBarLabel derives the tray
 * icon's kind and opacity from the permissions and the remote switch.
 */
#include "kestrune/ui/panel/menu_bar_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "kestrune/ui/panel/menu_bar_label.h"
#include "kestrune/ui/panel/menu_item_row.h"
#include "kestrune/ui/panel/tray_panel.h"
#include "kestrune/ui/support/ui_fixture.h"
#include "kestrune/ui/theme/theme.h"

using namespace kestrune;
using uitest::UiFixture;

namespace {

// Records each action's name in call order, so tests can check that a row dismisses the panel
// before running its own action.
struct Recorded {
  std::vector<std::string> calls;
  MenuBarView::Actions actions() {
    return {.checkForUpdates = [this] { calls.push_back("updates"); },
            .showAbout = [this] { calls.push_back("about"); },
            .quit = [this] { calls.push_back("quit"); },
            .dismiss = [this] { calls.push_back("dismiss"); }};
  }
};

QStringList titles(const MenuBarView& view) {
  QStringList out;
  for (MenuItemRow* row : view.rows()) out << row->item().title;
  return out;
}

TEST(MenuBarViewTest, RowsFollowThePermissionsAndThePendingPassword) {
  UiFixture f;
  Recorded recorded;
  MenuBarView view(f.context(), recorded.actions());
  // These rows are shown whatever the state; the permission warning is the only row that comes and
  // goes here.
  const QStringList always{f.text("gen.remoteEnable"), f.text("gen.portable"),  f.text("menu.pairing"),
                           f.text("menu.guide"),       f.text("menu.settings"), f.text("menu.checkUpdates"),
                           f.text("menu.about"),       f.text("menu.quit")};
  EXPECT_EQ(titles(view), always);
  EXPECT_EQ(view.portablePendingNote(), nullptr);

  struct Case {
    bool screen, accessibility, warned;
  } cases[] = {{false, true, true}, {true, false, true}, {false, false, true}, {true, true, false}};
  // Missing either permission inserts the warning row at index 2, after the remote and portable
  // switches, with the warning triangle in orange.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "screen " << c.screen << " accessibility " << c.accessibility);
    f.grant(c.screen, c.accessibility);
    uitest::settle();
    QStringList expected = always;
    if (c.warned) expected.insert(2, f.text("menu.permNeeded"));
    EXPECT_EQ(titles(view), expected);
    if (c.warned) {
      const MenuItemRow::Item& warning = view.row(f.text("menu.permNeeded"))->item();
      EXPECT_EQ(warning.symbol, Symbol::warningTriangle);
      EXPECT_EQ(warning.tint, Theme::orange());
    }
  }

  // Once failPortableSwitch succeeds, the panel shows the pending note and the portable row's
  // tooltip is its subtitle text.
  ASSERT_TRUE(f.failPortableSwitch());
  uitest::settle();
  ASSERT_NE(view.portablePendingNote(), nullptr);
  EXPECT_EQ(qobject_cast<QLabel*>(view.portablePendingNote())->text(), f.text("menu.portablePending"));
  EXPECT_EQ(view.row(f.text("gen.portable"))->toolTip(), f.text("gen.portableSub"));
}

// A pairing the keyring cannot keep ends with this run: the panel says so until it is stored.
TEST(MenuBarViewTest, KeychainNoteWhileThePairingLivesOnlyInMemory) {
  UiFixture f;
  Recorded recorded;
  MenuBarView view(f.context(), recorded.actions());
  EXPECT_EQ(view.keychainNote(), nullptr);

  // With writes refused, the regenerated pairing cannot be stored; only a second regeneration with
  // writes allowed clears the note.
  f.keychain->refuseWrites = true;
  f.state->pairing().regenerate();
  uitest::settle();
  ASSERT_NE(view.keychainNote(), nullptr);
  EXPECT_EQ(qobject_cast<QLabel*>(view.keychainNote())->text(), f.text("pair.keyringProblem"));

  f.keychain->refuseWrites = false;
  f.state->pairing().regenerate();
  uitest::settle();
  EXPECT_EQ(view.keychainNote(), nullptr);
}

TEST(MenuBarViewTest, ChecksShortcutsAndTheStatusLine) {
  UiFixture f;
  Recorded recorded;
  MenuBarView view(f.context(), recorded.actions());
  // check is optional: true or false for the two switches, nullopt for rows that carry no check
  // mark.
  EXPECT_EQ(view.row(f.text("gen.remoteEnable"))->item().check, std::optional<bool>(true));
  EXPECT_EQ(view.row(f.text("gen.portable"))->item().check, std::optional<bool>(false));
  EXPECT_EQ(view.row(f.text("menu.pairing"))->item().check, std::nullopt);
  EXPECT_EQ(view.row(f.text("menu.settings"))->item().keyEquivalent, QKeySequence(Qt::CTRL | Qt::Key_Comma));
  EXPECT_EQ(view.row(f.text("menu.quit"))->item().keyEquivalent, QKeySequence(Qt::CTRL | Qt::Key_Q));
  EXPECT_FALSE(view.row(f.text("menu.quit"))->item().shortcut.isEmpty());

  // Idle's grey comes from the view's palette rather than from the theme, so it is taken from the
  // same function and checked against orange below.
  const QColor grey = MenuBarView::statusDotColour(SessionStatus::idle, view.palette());
  struct Case {
    SessionStatus status;
    const char* key;
    QColor dot;
  } cases[] = {{SessionStatus::connecting, "status.connecting", Theme::orange()},
               {SessionStatus::waitingForViewer, "status.waiting", Theme::orange()},
               {SessionStatus::viewerConnected, "status.connected", Theme::green()},
               {SessionStatus::reconnecting, "status.reconnecting", Theme::orange()},
               {SessionStatus::idle, "status.stopped", grey}};
  // Every status but viewerConnected (green) and idle (grey) shows an orange dot.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    f.reportStatus(c.status);
    EXPECT_EQ(view.statusLineText(), f.text(c.key));
    EXPECT_EQ(view.statusDotColour(), c.dot);
  }
  EXPECT_NE(grey, Theme::orange());

  // Off: the remote row loses its check and the status reads "Stopped" whatever the session said.
  f.reportStatus(SessionStatus::waitingForViewer);
  // Clicking the remote row turns the state off and stops the session exactly once.
  view.row(f.text("gen.remoteEnable"))->click();
  uitest::settle();
  EXPECT_FALSE(f.state->enabled());
  EXPECT_EQ(f.session->stops, 1);
  EXPECT_EQ(view.row(f.text("gen.remoteEnable"))->item().check, std::optional<bool>(false));
  EXPECT_EQ(view.statusLineText(), f.text("status.stopped"));
}

TEST(MenuBarViewTest, RowsOpenWindowsAndRunActionsAfterClosingThePanel) {
  UiFixture f({.screen = false});
  Recorded recorded;
  MenuBarView view(f.context(), recorded.actions());
  // Each click settles, so the panel's reaction and any window request finish before the next row
  // is clicked.
  auto click = [&](const char* key) {
    MenuItemRow* row = view.row(f.text(key));
    ASSERT_NE(row, nullptr) << key;
    row->click();
    uitest::settle();
  };
  click("menu.permNeeded");
  click("menu.pairing");
  click("menu.settings");
  // The warning row opens settings at permissions, the pairing row at pairing, and the Settings
  // row with no page.
  EXPECT_EQ(f.settingsShown, (std::vector<std::optional<QString>>{QStringLiteral("permissions"),
                                                                  QStringLiteral("pairing"), std::nullopt}));
  click("menu.guide");
  EXPECT_EQ(f.onboardingShown, 1);
  click("menu.checkUpdates");
  click("menu.about");
  click("menu.quit");
  // Every row click dismisses the panel first: four dismisses for the rows that open windows
  // through the fixture, then dismiss-updates, dismiss-about and dismiss-quit.
  EXPECT_EQ(recorded.calls, (std::vector<std::string>{"dismiss", "dismiss", "dismiss", "dismiss", "dismiss",
                                                      "updates", "dismiss", "about", "dismiss", "quit"}));

  // The two switches stay in the panel.
  recorded.calls.clear();
  click("gen.portable");
  // The portable switch records no dismiss, so the panel stays open.
  EXPECT_TRUE(recorded.calls.empty());
}

TEST(MenuBarViewTest, ControlCommaAndControlQWorkWhileThePanelIsOpen) {
  // In both modes the shortcuts record a dismiss, but only the pop-up actually hides.
  for (TrayPanel::Mode mode : {TrayPanel::Mode::popup, TrayPanel::Mode::window}) {
    SCOPED_TRACE(mode == TrayPanel::Mode::popup ? "pop-up" : "window");
    UiFixture f;
    Recorded recorded;
    TrayPanel panel(mode, f.context(), recorded.actions());
    panel.toggle(QRect(100, 0, 24, 24));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QTest::keyClick(&panel, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(f.settingsShown, (std::vector<std::optional<QString>>{std::nullopt}));
    // The pop-up closed before the window opened.
    EXPECT_EQ(panel.isVisible(), mode == TrayPanel::Mode::window);
    panel.toggle(QRect(100, 0, 24, 24));
    QTest::keyClick(&panel, Qt::Key_Q, Qt::ControlModifier);
    // One dismiss for Control-Comma, then dismiss and quit for Control-Q.
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"dismiss", "dismiss", "quit"}));
  }
}

TEST(MenuBarViewTest, HoverFillsTheRow) {
  UiFixture f;
  Recorded recorded;
  MenuBarView view(f.context(), recorded.actions());
  MenuItemRow* row = view.row(f.text("menu.about"));
  EXPECT_FALSE(row->hovering());
  // QEnterEvent takes local, scene and global positions; hovering follows the enter and leave
  // events alone, with no real cursor.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(row, &enter);
  EXPECT_TRUE(row->hovering());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(row, &leave);
  EXPECT_FALSE(row->hovering());
}

TEST(MenuBarViewTest, LanguageSwitchReRendersThePanel) {
  UiFixture f;
  Recorded recorded;
  MenuBarView view(f.context(), recorded.actions());
  f.chooseLanguage(QStringLiteral("zh-Hans"));
  uitest::settle();
  // After the switch to Simplified Chinese, the Quit row is found by its translated title, no row
  // keeps the English one, and the status line is read again in the new language.
  EXPECT_NE(view.row(QString::fromUtf8("退出")), nullptr);
  EXPECT_EQ(view.row(QStringLiteral("Quit")), nullptr);
  EXPECT_EQ(view.statusLineText(), f.text("status.stopped"));
}

TEST(MenuBarLabelTest, LookFollowsPermissionsThenRemoteConnection) {
  using Kind = MenuBarLabel::Kind;
  struct Case {
    bool screen, accessibility, enabled;
    MenuBarLabel::Look look;
  } cases[] = {
      {true, true, true, {Kind::host, 1.0}},      {true, true, false, {Kind::host, 0.45}},
      {false, true, true, {Kind::warning, 1.0}},  {true, false, false, {Kind::warning, 1.0}},
      {false, false, true, {Kind::warning, 1.0}},
  };
  for (const Case& c : cases) {
    // Missing either permission gives the warning kind at full opacity whatever the remote switch
    // says; with both granted, the host shape fades to 0.45 only when remote connection is off.
    EXPECT_EQ(MenuBarLabel::look(c.screen, c.accessibility, c.enabled), c.look)
        << c.screen << c.accessibility << c.enabled;
  }
}

TEST(MenuBarLabelTest, IconsComeFromTheResourcesAndAreTintedOrOrange) {
  uitest::application();
  const QList<QSize> sizes = MenuBarLabel::hostIcon().availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));
  EXPECT_TRUE(sizes.contains(QSize(32, 32)));

  // The host shape in the tint, faded when remote connection is off.
  auto strongest = [](const QImage& image) {
    QColor best(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (c.alpha() > best.alpha()) best = c;
      }
    }
    return best;
  };
  const QImage full = MenuBarLabel::icon({MenuBarLabel::Kind::host, 1.0}, Qt::red).pixmap(32).toImage();
  const QImage faded = MenuBarLabel::icon({MenuBarLabel::Kind::host, 0.45}, Qt::red).pixmap(32).toImage();
  EXPECT_EQ(strongest(full).alpha(), 255);
  EXPECT_EQ(strongest(full).red(), 255);
  // 0.45 × 255 is about 114.75; the tolerance of 3 allows for rounding in the pixmap.
  EXPECT_NEAR(strongest(faded).alpha(), 0.45 * 255, 3);

  const QImage warning = MenuBarLabel::icon({MenuBarLabel::Kind::warning, 1.0}, Qt::red).pixmap(32).toImage();
  const QColor orange = strongest(warning);
  EXPECT_EQ(orange.alpha(), 255);
  // The warning icon ignores the red tint passed in and is drawn in the theme's orange.
  EXPECT_EQ(orange.rgb(), Theme::orange().rgb());
}

TEST(TrayPanelTest, PopupSitsAtTheTrayIconInsideTheScreen) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize size(302, 400);
  struct Case {
    const char* where;
    QRect anchor;
    QPoint expected;
  } cases[] = {
      {"top bar", QRect(1000, 0, 24, 24), QPoint(860, 28)},
      {"bottom panel", QRect(1000, 1056, 24, 24), QPoint(860, 1056 - 4 - 400)},
      {"top right corner", QRect(1900, 0, 20, 24), QPoint(1920 - 302, 28)},
      {"bottom left corner", QRect(0, 1056, 20, 24), QPoint(0, 652)},
  };
  // x 860 puts the 302-wide pop-up's middle at 1011, which is the middle of the 24-wide anchor at
  // 1000 as QRect::center() rounds it. The pop-up sits 4 below a top-bar anchor (24 + 4 = 28) or
  // ends 4 above a bottom one (1056 − 4 − 400 = 652). x stays inside the screen: 1920 − 302 at the
  // right edge and 0 at the left.
  for (const Case& c : cases) {
    EXPECT_EQ(TrayPanel::popupPosition(c.anchor, size, screen), c.expected) << c.where;
  }
}

}  // namespace
