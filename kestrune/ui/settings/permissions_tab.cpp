/*
 * Builds the Permissions settings page. It contains a card with the screen-recording and
 * accessibility rows, a footer, a privacy card of three icon lines, and a card with the
 * diagnostics consent switch. Each permission row ends in either a badge or a request button,
 * chosen from AppState when the page is built. The consent switch reads the stored consent once
 * and writes each later change straight to the settings.
 */
#include "kestrune/ui/settings/permissions_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "kestrune/app/app_state.h"
#include "kestrune/ui/common/diagnostics_consent.h"
#include "kestrune/ui/common/permission_requests.h"
#include "kestrune/ui/controls/qv_pill_button.h"
#include "kestrune/ui/controls/switch_toggle.h"
#include "kestrune/ui/controls/text_label.h"
#include "kestrune/ui/l10n/l10n.h"
#include "kestrune/ui/settings/footer_note.h"
#include "kestrune/ui/settings/row_divider.h"
#include "kestrune/ui/settings/settings_card.h"
#include "kestrune/ui/settings/settings_row.h"
#include "kestrune/ui/settings/status_badge.h"
#include "kestrune/ui/settings/tab_page.h"
#include "kestrune/ui/theme/appearance.h"
#include "kestrune/ui/theme/symbols.h"
#include "kestrune/ui/theme/theme.h"
#include "kestrune/ui/theme/ui_font.h"

namespace kestrune {
namespace {

// Height of the Allow buttons; it is the same value the Pairing tab uses for its Turn On button.
constexpr int kProminentHeight = 30;

// The badge when granted, else the button that asks for the permission.
QWidget* permissionStatus(const L10n& l10n, bool granted, std::function<void()> request, const char* name,
                          QWidget* parent) {
  // Whether the permission is granted is fixed here, at build time, so a later grant shows only
  // when the page is built again. Either widget gets name as its object name so callers can look
  // it up.
  QWidget* status = nullptr;
  if (granted) {
    status = new StatusBadge(l10n.language(), l10n.string(QStringLiteral("common.granted")), Theme::green(),
                             parent);
  } else {
    // The button keeps the request callback, so every press asks again for as long as the button
    // is shown.
    QVPillButton allow(l10n.string(QStringLiteral("common.grant")), true, std::move(request), parent);
    allow.view()->setFixedHeight(kProminentHeight);
    status = allow.view();
  }
  status->setObjectName(QLatin1String(name));
  return status;
}

// Builds one privacy statement: a 16 px top-aligned symbol in the secondary colour beside wrapping
// text that takes the rest of the width (stretch 1).
QWidget* privacyLine(AppLanguage language, Symbol symbol, const QString& text, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* icon = new QLabel(line);
  icon->setFixedSize(16, 16);
  icon->setPixmap(
      Symbols::pixmap(symbol, 16, Appearance::secondary(parent->palette()), parent->devicePixelRatioF()));
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* label = new TextLabel(text, UiFont::make(language, 12), TextLabel::Tone::primary, line);
  label->setWrapping(true);
  row->addWidget(label, 1);
  return line;
}

}  // namespace

QWidget* PermissionsTab::build(const UiContext& context, QWidget* parent) {
  AppState& state = context.state;
  const L10n& l10n = context.l10n;
  const AppLanguage language = context.language();
  auto text = [&context](const char* key) { return context.text(key); };

  auto* page = new TabPage(8, parent);
  QVBoxLayout* column = page->column();

  // 1. The two permissions.
  auto* permissions = new SettingsCard(page);
  // The request lambdas capture state by reference, so AppState must outlive the buttons.
  permissions->add(
      new SettingsRow(language, text("perm.screen"), text("perm.screenSub"),
                      permissionStatus(
                          l10n, state.hasScreenRecording(),
                          [&state] { PermissionRequests::requestScreenRecording(state); }, kScreen, page),
                      permissions));
  permissions->add(new RowDivider(permissions));
  permissions->add(new SettingsRow(
      language, text("perm.accessibility"), text("perm.accessibilitySub"),
      permissionStatus(
          l10n, state.hasAccessibility(), [&state] { PermissionRequests::requestAccessibility(state); },
          kAccessibility, page),
      permissions));
  column->addWidget(permissions);

  // 2.
  column->addWidget(new FooterNote(language, text("perm.footer"), std::nullopt, page));
  column->addSpacing(6);

  // 3. What the host does and does not do with them.
  auto* privacy = new SettingsCard(page);
  auto* privacyBody = new QWidget(privacy);
  auto* privacyColumn = new QVBoxLayout(privacyBody);
  privacyColumn->setContentsMargins(16, 14, 16, 14);
  privacyColumn->setSpacing(10);
  privacyColumn->addWidget(new TextLabel(text("priv.title"), UiFont::make(language, 13, QFont::DemiBold),
                                         TextLabel::Tone::primary, privacyBody));
  privacyColumn->addWidget(privacyLine(language, Symbol::lockShield, text("priv.p2p"), privacyBody));
  privacyColumn->addWidget(privacyLine(language, Symbol::eyeSlash, text("priv.noStore"), privacyBody));
  privacyColumn->addWidget(privacyLine(language, Symbol::checkmarkShield, text("priv.perms"), privacyBody));
  privacy->add(privacyBody);
  column->addWidget(privacy);
  column->addSpacing(6);

  // 4. The consent as stored when the tab is built; each change is stored at once.
  auto* consent = new SettingsCard(page);
  // The stored consent is read only once, so the switch does not follow changes made elsewhere
  // afterwards.
  auto* toggle = new SwitchToggle(DiagnosticsConsent::isEnabled(context.settings), page);
  toggle->setObjectName(QLatin1String(kDiagnostics));
  QSettings& settings = context.settings;
  // The consent is stored first and only then shown on the switch, so what the switch displays
  // matches what was written. Using toggle as the context object ends the connection when the
  // switch is destroyed.
  QObject::connect(toggle, &SwitchToggle::toggledByUser, toggle, [toggle, &settings](bool on) {
    DiagnosticsConsent::store(settings, on);
    toggle->setOn(on);
  });
  consent->add(new SettingsRow(language, text("diag.consent"), text("diag.consentSub"), toggle, consent));
  column->addWidget(consent);
  return page;
}

}  // namespace kestrune
