/*
 * Drives the real settings window through SettingsWindowController over a UiFixture and checks tab
 * routing, the pairing tab's QR code and keyring warning, the language menu, the general switches,
 * the permission rows and the diagnostics consent. The Window helper pairs a controller with its
 * own SettingsRouter and finds widgets by object name only after settling the event loop, so a tab
 * rebuilt by a click or a state change is the one found. QR contents are checked by grabbing the
 * view, decoding it with the external zbarimg tool and comparing the result with the payload
 * string the app state holds. Tests look widgets up again after each change because a rebuild can
 * replace them, leaving earlier pointers stale.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "kestrune/ui/controls/pill_button.h"
#include "kestrune/ui/controls/pulldown_pill.h"
#include "kestrune/ui/controls/switch_toggle.h"
#include "kestrune/ui/settings/general_tab.h"
#include "kestrune/ui/settings/pairing_tab.h"
#include "kestrune/ui/settings/permissions_tab.h"
#include "kestrune/ui/settings/qr_code.h"
#include "kestrune/ui/settings/qr_code_view.h"
#include "kestrune/ui/settings/settings_router.h"
#include "kestrune/ui/settings/settings_sidebar.h"
#include "kestrune/ui/settings/settings_view.h"
#include "kestrune/ui/settings/settings_window_controller.h"
#include "kestrune/ui/settings/sidebar_row.h"
#include "kestrune/ui/settings/status_badge.h"
#include "kestrune/ui/support/ui_fixture.h"
#include "kestrune/ui/theme/theme.h"

using namespace kestrune;
using uitest::UiFixture;

namespace {

// The settings window over a fixture, with its own router.
struct Window {
  // The controller receives the router's address; this works because router is declared above
  // controller and so is constructed first.
  explicit Window(UiFixture& f) : controller(f.context(), &router) {}

  template <class T>
  T* find(const char* name) const {
    // Settling first runs posted rebuilds and deferred deletions, so a widget that a rebuild is
    // replacing is no longer found in place of its successor.
    uitest::settle();
    // Returns null when no child has both this type and this object name, which tests use to check
    // that a widget is absent; it expects the window to exist already.
    return controller.window()->findChild<T*>(QLatin1String(name));
  }
  QStringList sidebarTitles() const {
    QStringList out;
    // Row texts in sidebar order, so a test can compare all titles at once after the language
    // changes.
    for (SidebarRow* row : controller.view()->sidebar()->rows()) out << row->text();
    return out;
  }

  SettingsRouter router;
  SettingsWindowController controller;
};

// What a phone camera reads from the QR view on screen.
QString decodeQr(QWidget& view) {
  // The temporary directory, and the picture in it, is removed when this function returns, after
  // zbarimg has finished reading it.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("qr.png"));
  // Each failure returns a marker in angle brackets instead of aborting, so the caller's EXPECT_EQ
  // prints the cause next to the expected payload.
  if (!view.grab().save(file)) return QStringLiteral("<not saved>");
  QProcess zbar;
  // The options ask for the bare decoded data with no extra output; the bytes are read back as
  // UTF-8 below, which the non-ASCII name test relies on.
  zbar.start(QStringLiteral("zbarimg"),
             {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), file});
  // Also returns false when the tool cannot be started at all, so an absent zbarimg shows up as
  // this marker after a wait of at most 30 seconds.
  if (!zbar.waitForFinished(30000)) return QStringLiteral("<zbarimg did not finish>");
  if (zbar.exitStatus() != QProcess::NormalExit || zbar.exitCode() != 0) {
    return QStringLiteral("<zbarimg failed: %1>").arg(QString::fromUtf8(zbar.readAllStandardError()));
  }
  QByteArray out = zbar.readAllStandardOutput();
  // zbarimg ends its output with a newline; exactly one trailing newline is dropped so the text
  // can equal the payload string.
  if (out.endsWith('\n')) out.chop(1);
  return QString::fromUtf8(out);
}

QString qrText(const UiFixture& f) {
  // qrString() gives an optional that is dereferenced unchecked, so call this only while the
  // payload has a QR string.
  return QString::fromStdString(*f.state->pairing().payload().qrString());
}

// Round-trips every tab through its raw name, then checks that matching is exact: empty, wrong
// case, trailing space and unknown names all give nullopt.
TEST(SettingsTabsTest, RawNamesNameTheTabsAndNothingElse) {
  for (SettingsTab tab : SettingsTabs::allCases()) {
    EXPECT_EQ(SettingsTabs::fromRawValue(SettingsTabs::rawValue(tab)), tab);
  }
  EXPECT_EQ(SettingsTabs::rawValue(SettingsTab::permissions), QStringLiteral("permissions"));
  for (const char* other : {"", "Pairing", "pairing ", "about"}) {
    EXPECT_EQ(SettingsTabs::fromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
  }
}

// The controller is used through its SettingsWindowOpener base, the interface that takes tab names
// as strings.
TEST(SettingsWindowTest, OpensOnTheAskedTabOrTheLastOneAndIsReused) {
  UiFixture f;
  Window w(f);
  SettingsWindowOpener& opener = w.controller;
  opener.show(QStringLiteral("pairing"));
  ASSERT_NE(w.controller.window(), nullptr);
  EXPECT_EQ(w.controller.view()->shownTab(), SettingsTab::pairing);
  QWidget* first = w.controller.window();
  // A fresh window opens at 720 by 500.
  EXPECT_EQ(first->size(), QSize(720, 500));

  // Closing hides; the next show reuses the window on the tab shown last.
  first->close();
  uitest::settle();
  // nullopt asks for no particular tab, so the window keeps the tab it showed last, here pairing.
  opener.show(std::nullopt);
  EXPECT_EQ(w.controller.window(), first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(w.controller.view()->shownTab(), SettingsTab::pairing);

  // A name that names no tab changes nothing; a known one switches at once.
  opener.show(QStringLiteral("bogus"));
  // An unknown name leaves the router's selection as it was instead of clearing it.
  EXPECT_EQ(w.router.selectedTab(), SettingsTab::pairing);
  opener.show(QStringLiteral("permissions"));
  EXPECT_EQ(w.controller.view()->shownTab(), SettingsTab::permissions);

  // The sidebar selects too.
  w.controller.view()->sidebar()->rows()[0]->click();
  uitest::settle();
  EXPECT_EQ(w.router.selectedTab(), SettingsTab::general);
  EXPECT_EQ(w.controller.view()->shownTab(), SettingsTab::general);
  // The language pill lives on the general tab, so finding it confirms the content switched along
  // with the router.
  EXPECT_NE(w.find<PulldownPill>(GeneralTab::kLanguage), nullptr);
}

TEST(SettingsWindowTest, RemoteOffCardUntilTurnedOn) {
  // remoteEnabled=false is written to the settings before the state is built, so the pairing tab
  // opens in its off state.
  UiFixture f({.remoteEnabled = false});
  Window w(f);
  w.controller.show(std::optional<SettingsTab>(SettingsTab::pairing));
  ASSERT_NE(w.find<QWidget>(PairingTab::kRemoteOffCard), nullptr);
  auto* turnOn = w.find<PillButton>(PairingTab::kTurnOn);
  ASSERT_NE(turnOn, nullptr);
  // The call to action is the filled style at a height of 30.
  EXPECT_TRUE(turnOn->filled());
  EXPECT_EQ(turnOn->height(), 30);
  // One click turns the remote on, removes the card and starts the session once.
  turnOn->click();
  EXPECT_TRUE(f.state->enabled());
  EXPECT_EQ(w.find<QWidget>(PairingTab::kRemoteOffCard), nullptr);
  // The fake session counts start() calls, so a doubled start would show here as 2.
  EXPECT_EQ(f.session->starts, 1);
}

TEST(SettingsWindowTest, PairingTabWarnsWhileTheKeyringCannotKeepThePairing) {
  UiFixture f;
  Window w(f);
  w.controller.show(std::optional<SettingsTab>(SettingsTab::pairing));
  // No warning while the fake keychain accepts writes.
  EXPECT_EQ(w.find<QLabel>(PairingTab::kKeychainProblem), nullptr);

  // With writes refused, the regenerate click below cannot store the new pairing, which is what
  // raises the warning.
  f.keychain->refuseWrites = true;
  w.find<PillButton>(PairingTab::kRegenerate)->click();
  uitest::settle();
  auto* warning = w.find<QLabel>(PairingTab::kKeychainProblem);
  ASSERT_NE(warning, nullptr);
  EXPECT_EQ(warning->text(), f.text("pair.keyringProblem"));
}

TEST(SettingsWindowTest, QrCodeCarriesThePayloadAndFollowsRegeneration) {
  UiFixture f;
  Window w(f);
  w.controller.show(std::optional<SettingsTab>(SettingsTab::pairing));
  auto* qr = w.find<QrCodeView>(PairingTab::kQrCode);
  ASSERT_NE(qr, nullptr);
  // The view must hold a real code, not the placeholder, before its picture is decoded.
  ASSERT_FALSE(qr->failed());
  EXPECT_EQ(qr->size(), QSize(224, 224));
  const QString before = qrText(f);
  EXPECT_EQ(decodeQr(*qr), before);
  EXPECT_EQ(w.find<QLabel>(PairingTab::kDisplayName)->text(), QStringLiteral("Test Host"));
  const QString sessionBefore = w.find<QLabel>(PairingTab::kSessionId)->text();
  EXPECT_EQ(sessionBefore, QString::fromStdString(f.state->pairing().payload().sessionId()));

  // Regenerating rebuilds the tab, so the QR view is looked up again rather than reusing the old
  // pointer.
  w.find<PillButton>(PairingTab::kRegenerate)->click();
  qr = w.find<QrCodeView>(PairingTab::kQrCode);
  ASSERT_NE(qr, nullptr);
  const QString after = qrText(f);
  // A new payload must differ from the old one, and both the code and the session id label follow
  // it.
  EXPECT_NE(after, before);
  EXPECT_EQ(decodeQr(*qr), after);
  const QString sessionAfter = w.find<QLabel>(PairingTab::kSessionId)->text();
  EXPECT_NE(sessionAfter, sessionBefore);
  EXPECT_EQ(sessionAfter, QString::fromStdString(f.state->pairing().payload().sessionId()));
}

TEST(SettingsWindowTest, NonAsciiNameSurvivesTheQrCode) {
  // A name with accented and CJK characters gives multibyte UTF-8 in the payload, which must come
  // back unchanged from the decoded picture.
  UiFixture f({.computerName = "Café 東京"});
  Window w(f);
  w.controller.show(std::optional<SettingsTab>(SettingsTab::pairing));
  auto* qr = w.find<QrCodeView>(PairingTab::kQrCode);
  ASSERT_NE(qr, nullptr);
  EXPECT_EQ(decodeQr(*qr), qrText(f));
}

TEST(SettingsWindowTest, APayloadTooLongForAQrCodeShowsThePlaceholder) {
  // A 3000-character name makes the payload too large for a QR code, so the view falls back to its
  // placeholder.
  UiFixture f({.computerName = std::string(3000, 'x')});
  Window w(f);
  w.controller.show(std::optional<SettingsTab>(SettingsTab::pairing));
  auto* qr = w.find<QrCodeView>(PairingTab::kQrCode);
  ASSERT_NE(qr, nullptr);
  EXPECT_TRUE(qr->failed());
  // The placeholder carries the failure text as its accessible name.
  EXPECT_EQ(qr->accessibleName(), f.text("pair.qrFailed"));
  // The rest of the tab keeps working.
  EXPECT_NE(w.find<QLabel>(PairingTab::kSessionId), nullptr);
  EXPECT_NE(w.find<PillButton>(PairingTab::kRegenerate), nullptr);
}

TEST(QrCodeTest, DataThatDoesNotFitGivesThePlaceholder) {
  uitest::application();
  // Both empty data and 3000 bytes give no image.
  EXPECT_FALSE(QrCode::encode(QByteArray()).has_value());
  EXPECT_FALSE(QrCode::encode(QByteArray(3000, 'x')).has_value());
  // modules() gives the bare module grid and encode() the scaled picture; each side of the picture
  // is the grid's side times kScale.
  const std::optional<QImage> small = QrCode::modules(QByteArrayLiteral("hello"));
  ASSERT_TRUE(small.has_value());
  const std::optional<QImage> large = QrCode::encode(QByteArrayLiteral("hello"));
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(large->size(), small->size() * QrCode::kScale);

  // A view built without an image is the failed placeholder, still at the 224 by 224 size of a
  // real code.
  QrCodeView placeholder(std::nullopt, QStringLiteral("QR generation failed"), QFont());
  EXPECT_TRUE(placeholder.failed());
  EXPECT_EQ(placeholder.size(), QSize(224, 224));
}

TEST(SettingsWindowTest, LanguageMenuReRendersEverythingButTheTitle) {
  UiFixture f;
  Window w(f);
  w.controller.show(std::optional<SettingsTab>(SettingsTab::general));
  // The window title is not translated; it is checked again after the switch to Japanese.
  EXPECT_EQ(w.controller.window()->windowTitle(), QStringLiteral("Orvane Settings"));
  EXPECT_EQ(w.sidebarTitles(), (QStringList{"General", "Pairing", "Permissions"}));
  auto* pill = w.find<PulldownPill>(GeneralTab::kLanguage);
  EXPECT_EQ(pill->valueText(), QStringLiteral("English"));

  // The menu: "System Default", then the 14 languages under their own names.
  pill->click();
  uitest::settle();
  QMenu* open = pill->findChild<QMenu*>();
  ASSERT_NE(open, nullptr);
  const QList<QAction*> items = open->actions();
  // ASSERT so that the indexing of items[2] below stays in range.
  ASSERT_EQ(items.size(), 15);
  EXPECT_EQ(items[0]->text(), QStringLiteral("System Default"));
  EXPECT_EQ(items[2]->text(), QString::fromUtf8("日本語"));
  // With "en" stored, the checked entry is English at index 1, not System Default at index 0.
  EXPECT_TRUE(items[1]->isChecked());
  // Choosing Japanese stores "ja" in the settings and switches the live string store, which
  // re-renders the open window.
  items[2]->trigger();
  open->close();
  uitest::settle();

  EXPECT_EQ(f.settings.value("languageCode").toString(), QStringLiteral("ja"));
  EXPECT_EQ(f.l10n->language(), AppLanguage::ja);
  EXPECT_EQ(w.sidebarTitles(), (QStringList{QString::fromUtf8("一般"), QString::fromUtf8("ペアリング"),
                                            QString::fromUtf8("アクセス権")}));
  // The remote switch's title is taken as the first QLabel in the switch's parent row.
  auto* switchRowTitle = w.find<SwitchToggle>(GeneralTab::kRemote)->parentWidget()->findChild<QLabel*>();
  EXPECT_EQ(switchRowTitle->text(), f.text("gen.remoteEnable"));
  EXPECT_EQ(w.find<PulldownPill>(GeneralTab::kLanguage)->valueText(), QString::fromUtf8("日本語"));
  EXPECT_EQ(w.controller.window()->windowTitle(), QStringLiteral("Orvane Settings"));

  // "System Default": the stored choice goes and the language comes from the preferred list.
  GeneralTab::chooseLanguage(f.context(), QString());
  uitest::settle();
  EXPECT_FALSE(f.settings.contains("languageCode"));
  // English here comes from the fixture's preferred-language list, which holds only "en-US".
  EXPECT_EQ(f.l10n->language(), AppLanguage::en);
  EXPECT_EQ(w.find<PulldownPill>(GeneralTab::kLanguage)->valueText(), QStringLiteral("System Default"));
}

TEST(SettingsWindowTest, GeneralSwitchesAskTheState) {
  UiFixture f;
  Window w(f);
  w.controller.show(std::optional<SettingsTab>(SettingsTab::general));
  // The switch reaches the fixture's launchAtLogin flag through the services hook, and the redrawn
  // switch reads it back.
  w.find<SwitchToggle>(GeneralTab::kLaunchAtLogin)->click();
  EXPECT_TRUE(f.launchAtLogin);
  EXPECT_TRUE(w.find<SwitchToggle>(GeneralTab::kLaunchAtLogin)->isOn());

  // Remote starts on in a default fixture, so this click turns it off.
  w.find<SwitchToggle>(GeneralTab::kRemote)->click();
  EXPECT_FALSE(f.state->enabled());
  EXPECT_FALSE(w.find<SwitchToggle>(GeneralTab::kRemote)->isOn());

  EXPECT_EQ(w.find<QLabel>(GeneralTab::kPortablePending), nullptr);
  // failPortableSwitch makes the fake login refuse and waits for the pending flag; the note then
  // appears and the switch stays off.
  ASSERT_TRUE(f.failPortableSwitch());
  auto* pending = w.find<QLabel>(GeneralTab::kPortablePending);
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->text(), f.text("gen.portablePending"));
  EXPECT_FALSE(w.find<SwitchToggle>(GeneralTab::kPortable)->isOn());

  // The password given this time: the switch comes on once the switch's task reports it.
  f.login->refusal.reset();
  w.find<SwitchToggle>(GeneralTab::kPortable)->click();
  ASSERT_TRUE(uitest::waitUntil([&] { return f.state->portableMode(); }));
  EXPECT_TRUE(w.find<SwitchToggle>(GeneralTab::kPortable)->isOn());
  EXPECT_EQ(w.find<QLabel>(GeneralTab::kPortablePending), nullptr);
}

TEST(SettingsWindowTest, PermissionRowsShowTheBadgeOnceGranted) {
  // Both permissions start ungranted, so each row shows a grant button.
  UiFixture f({.screen = false, .accessibility = false});
  Window w(f);
  w.controller.show(std::optional<SettingsTab>(SettingsTab::permissions));
  auto* screen = w.find<PillButton>(PermissionsTab::kScreen);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->titleText(), f.text("common.grant"));
  ASSERT_NE(w.find<PillButton>(PermissionsTab::kAccessibility), nullptr);

  // Granted meanwhile: "Allow" only refreshes, and the badge replaces the button.
  f.flags->screen = true;
  screen->click();
  auto* badge = w.find<StatusBadge>(PermissionsTab::kScreen);
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->text(), f.text("common.granted"));
  EXPECT_EQ(badge->tint(), Theme::green());
  // Accessibility is still a button, since only the screen flag changed.
  EXPECT_NE(w.find<PillButton>(PermissionsTab::kAccessibility), nullptr);

  // The poll picks up the other one.
  f.flags->accessibility = true;
  // Calling refreshPermissions directly stands in for the periodic poll.
  f.state->refreshPermissions();
  EXPECT_NE(w.find<StatusBadge>(PermissionsTab::kAccessibility), nullptr);
}

TEST(SettingsWindowTest, DiagnosticsConsentStartsStoredAndStoresEachChange) {
  UiFixture f;
  Window w(f);
  w.controller.show(std::optional<SettingsTab>(SettingsTab::permissions));
  auto* consent = w.find<SwitchToggle>(PermissionsTab::kDiagnostics);
  ASSERT_NE(consent, nullptr);
  EXPECT_TRUE(consent->isOn());  // never written: granted
  consent->click();
  EXPECT_FALSE(consent->isOn());
  EXPECT_EQ(f.settings.value("ktn.diagnosticsEnabled").toBool(), false);
  // contains() shows that false was actually written, not just read back as a default.
  ASSERT_TRUE(f.settings.contains("ktn.diagnosticsEnabled"));

  // A rebuilt tab starts from the stored value.
  f.state->toggleEnabled();
  EXPECT_FALSE(w.find<SwitchToggle>(PermissionsTab::kDiagnostics)->isOn());
}

}  // namespace
