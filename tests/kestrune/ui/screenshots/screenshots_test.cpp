// Pictures of every window in English, Japanese and Simplified Chinese, kept as test artefacts,
// with checks that each picture shows its language's texts.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include "kestrune/ui/onboarding/onboarding_controller.h"
#include "kestrune/ui/onboarding/onboarding_view.h"
#include "kestrune/ui/panel/menu_item_row.h"
#include "kestrune/ui/panel/tray_panel.h"
#include "kestrune/ui/settings/settings_router.h"
#include "kestrune/ui/settings/settings_window_controller.h"
#include "kestrune/ui/support/screenshot.h"
#include "kestrune/ui/support/ui_fixture.h"

using namespace kestrune;
using uitest::UiFixture;

namespace {

class ScreenshotsTest : public ::testing::TestWithParam<const char*> {
 protected:
  QString language() const { return QString::fromLatin1(GetParam()); }
  QString name(const QString& what) const { return what + QLatin1Char('-') + language(); }
};

// Every label's text under `root`.
QStringList texts(const QWidget& root) {
  QStringList out;
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    out << (label->textFormat() == Qt::RichText ? label->accessibleName() : label->text());
  }
  for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) out << button->accessibleName();
  return out;
}

void expectShown(const QWidget& root, const UiFixture& f, std::initializer_list<const char*> keys) {
  const QStringList shown = texts(root);
  for (const char* key : keys) EXPECT_TRUE(shown.contains(f.text(key))) << key << " missing";
}

TEST_P(ScreenshotsTest, Panel) {
  UiFixture f({.screen = false, .language = language()});
  ASSERT_TRUE(f.failPortableSwitch());
  f.reportStatus(SessionStatus::waitingForViewer);
  TrayPanel panel(TrayPanel::Mode::popup, f.context(), {});
  panel.show();
  uitest::settle();
  EXPECT_FALSE(uitest::saveScreenshot(panel, name(QStringLiteral("panel"))).isEmpty());
  expectShown(panel, f, {"status.waiting", "menu.portablePending", "menu.permNeeded", "menu.quit"});
}

TEST_P(ScreenshotsTest, SettingsTabs) {
  UiFixture f({.accessibility = false, .language = language()});
  SettingsRouter router;
  SettingsWindowController settings(f.context(), &router);
  struct Tab {
    SettingsTab tab;
    const char* file;
    std::initializer_list<const char*> keys;
  } tabs[] = {
      {SettingsTab::general, "settings-general", {"tab.general", "gen.language", "gen.portableFooter"}},
      {SettingsTab::pairing, "settings-pairing", {"tab.pairing", "pair.scanPrompt", "pair.regenerate"}},
      {SettingsTab::permissions, "settings-permissions", {"tab.permissions", "perm.screen", "diag.consent"}},
  };
  for (const Tab& t : tabs) {
    settings.show(std::optional<SettingsTab>(t.tab));
    uitest::settle();
    EXPECT_FALSE(uitest::saveScreenshot(*settings.window(), name(QString::fromLatin1(t.file))).isEmpty());
    expectShown(*settings.window(), f, t.keys);
  }
  // The pairing tab with remote connection off.
  f.state->toggleEnabled();
  settings.show(std::optional<SettingsTab>(SettingsTab::pairing));
  uitest::settle();
  EXPECT_FALSE(
      uitest::saveScreenshot(*settings.window(), name(QStringLiteral("settings-pairing-off"))).isEmpty());
  expectShown(*settings.window(), f, {"pair.remoteOff", "pair.remoteOffBody"});
}

TEST_P(ScreenshotsTest, OnboardingPages) {
  struct Page {
    const char* variable;
    const char* file;
    std::initializer_list<const char*> keys;
  } pages[] = {
      {"0", "onboarding-0-welcome", {"onb.welcomeTitle", "onb.continue"}},
      {"1", "onboarding-1-permissions", {"onb.permTitle", "perm.screen", "onb.waiting"}},
      {"2", "onboarding-2-setup", {"onb.setupTitle", "gen.launchLogin", "onb.continue"}},
      {"3", "onboarding-3-ready", {"onb.readyTitle", "diag.consent", "onb.start"}},
  };
  for (const Page& p : pages) {
    UiFixture f({.screen = false, .language = language()});
    f.environment[OnboardingView::kPageVariable] = QString::fromLatin1(p.variable);
    OnboardingController onboarding(f.context(), [&f](const char* n) -> std::optional<QString> {
      auto it = f.environment.find(n);
      if (it == f.environment.end()) return std::nullopt;
      return it->second;
    });
    onboarding.show();
    uitest::settle();
    EXPECT_FALSE(uitest::saveScreenshot(*onboarding.window(), name(QString::fromLatin1(p.file))).isEmpty());
    expectShown(*onboarding.window(), f, p.keys);
  }
}

// The dark look: the same cards, pills and switches on a dark window.
TEST(DarkScreenshotsTest, SettingsAndPanel) {
  uitest::application();
  const QPalette light = QApplication::palette();
  QPalette dark = light;
  dark.setColor(QPalette::Window, QColor(40, 40, 42));
  dark.setColor(QPalette::WindowText, QColor(236, 236, 236));
  dark.setColor(QPalette::Base, QColor(30, 30, 32));
  dark.setColor(QPalette::Text, QColor(236, 236, 236));
  QApplication::setPalette(dark);
  {
    UiFixture f({.accessibility = false});
    SettingsRouter router;
    SettingsWindowController settings(f.context(), &router);
    for (SettingsTab tab : SettingsTabs::allCases()) {
      settings.show(std::optional<SettingsTab>(tab));
      uitest::settle();
      EXPECT_FALSE(uitest::saveScreenshot(*settings.window(),
                                          QStringLiteral("dark-settings-") + SettingsTabs::rawValue(tab))
                       .isEmpty());
    }
    TrayPanel panel(TrayPanel::Mode::popup, f.context(), {});
    panel.show();
    uitest::settle();
    EXPECT_FALSE(uitest::saveScreenshot(panel, QStringLiteral("dark-panel")).isEmpty());
  }
  QApplication::setPalette(light);
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenshotsTest, ::testing::Values("en", "ja", "zh-Hans"),
                         [](const auto& info) {
                           std::string n = info.param;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
