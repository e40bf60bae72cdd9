/*
 * Builds the Pairing settings page from AppState and its pairing manager. build copies the pairing
 * payload once, then lays out from top to bottom: the remote-off card and the keyring warning when
 * they apply, the display name, the QR code with its session id, a regenerate button and a footer.
 * The buttons only call into AppState or PairingManager. The labels and the QR image hold the
 * payload values as they were read here.
 */
#include "kestrune/ui/settings/pairing_tab.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "kestrune/app/app_state.h"
#include "kestrune/pairing/pairing_manager.h"
#include "kestrune/ui/controls/qv_pill_button.h"
#include "kestrune/ui/controls/text_label.h"
#include "kestrune/ui/l10n/l10n.h"
#include "kestrune/ui/settings/footer_note.h"
#include "kestrune/ui/settings/qr_code.h"
#include "kestrune/ui/settings/qr_code_view.h"
#include "kestrune/ui/settings/settings_card.h"
#include "kestrune/ui/settings/settings_row.h"
#include "kestrune/ui/settings/tab_page.h"
#include "kestrune/ui/theme/symbols.h"
#include "kestrune/ui/theme/theme.h"
#include "kestrune/ui/theme/ui_font.h"
#include "tolvek/protocol/pairing.h"

namespace kestrune {
namespace {

// Height of the filled Turn On button; it is the same value the Permissions tab uses for its Allow
// buttons.
constexpr int kProminentHeight = 30;

// Builds a card with a warning icon, a title and explanation, and a button that calls
// toggleEnabled. Because the card is shown only while remote connection is off, that toggle turns
// it on.
QWidget* remoteOffCard(const UiContext& context, QWidget* parent) {
  const AppLanguage language = context.language();
  AppState& state = context.state;
  auto* card = new SettingsCard(parent);
  card->setObjectName(QLatin1String(PairingTab::kRemoteOffCard));
  auto* body = new QWidget(card);
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(12);
  auto* icon = new QLabel(body);
  // The pixmap is rendered at the body's device pixel ratio so the icon stays sharp on
  // high-density screens.
  icon->setPixmap(Symbols::pixmap(Symbol::warningTriangle, 20, Theme::orange(), body->devicePixelRatioF()));
  icon->setFixedSize(20, 20);
  // The icon is top-aligned so it stays beside the title when the explanation wraps onto several
  // lines.
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(new TextLabel(context.text("pair.remoteOff"), UiFont::make(language, 13, QFont::DemiBold),
                                 TextLabel::Tone::primary, body));
  auto* explanation = new TextLabel(context.text("pair.remoteOffBody"), UiFont::make(language, 11),
                                    TextLabel::Tone::secondary, body);
  explanation->setWrapping(true);
  texts->addWidget(explanation);
  row->addLayout(texts, 1);
  // Only the view widget goes into the layout; the QVPillButton object itself ends when this
  // function returns.
  QVPillButton turnOn(
      context.text("pair.remoteOffButton"), true, [&state] { state.toggleEnabled(); }, body);
  turnOn.view()->setObjectName(QLatin1String(PairingTab::kTurnOn));
  turnOn.view()->setFixedHeight(kProminentHeight);
  // The button's width is fixed at its size hint, so the texts column, with stretch 1, takes all
  // the spare width.
  turnOn.view()->setFixedWidth(turnOn.view()->sizeHint().width());
  row->addWidget(turnOn.view(), 0, Qt::AlignVCenter);
  card->add(body);
  return card;
}

}  // namespace

QWidget* PairingTab::build(const UiContext& context, QWidget* parent) {
  AppState& state = context.state;
  const AppLanguage language = context.language();
  auto text = [&context](const char* key) { return context.text(key); };
  // The payload is copied once here, and every label and the QR image below use these values.
  const tolvek::PairingPayload payload = state.pairing().payload();

  auto* page = new TabPage(14, parent);
  QVBoxLayout* column = page->column();

  // 1. Only while remote connection is off.
  if (!state.enabled()) column->addWidget(remoteOffCard(context, page));

  // While the keyring cannot keep the pairing, it ends with this run.
  if (!state.pairing().keychainProblem().empty()) {
    auto* warning =
        new TextLabel(text("pair.keyringProblem"), UiFont::make(language, 12), Theme::orange(), page);
    warning->setObjectName(QLatin1String(kKeychainProblem));
    warning->setWrapping(true);
    column->addWidget(warning);
  }

  // 2. The name a viewer lists this host under.
  auto* nameCard = new SettingsCard(page);
  auto* name = new TextLabel(QString::fromStdString(payload.displayName()), UiFont::make(language, 13),
                             TextLabel::Tone::secondary);
  name->setObjectName(QLatin1String(kDisplayName));
  // The name is selectable so it can be copied; the session id below is made selectable the same
  // way.
  name->setTextInteractionFlags(Qt::TextSelectableByMouse);
  nameCard->add(
      new SettingsRow(language, text("pair.displayName"), text("pair.displayNameSub"), name, nameCard));
  column->addWidget(nameCard);

  // 3. Prompt, QR code, session id.
  auto* qrCard = new SettingsCard(page);
  auto* qrBody = new QWidget(qrCard);
  auto* qrColumn = new QVBoxLayout(qrBody);
  qrColumn->setContentsMargins(20, 18, 20, 18);
  qrColumn->setSpacing(14);
  auto* prompt =
      new TextLabel(text("pair.scanPrompt"), UiFont::make(language, 13), TextLabel::Tone::primary, qrBody);
  prompt->setWrapping(true);
  prompt->setAlignment(Qt::AlignHCenter);
  qrColumn->addWidget(prompt);
  auto* qr =
      new QrCodeView(QrCode::forPayload(payload), text("pair.qrFailed"), UiFont::make(language, 13), qrBody);
  qr->setObjectName(QLatin1String(kQrCode));
  qrColumn->addWidget(qr, 0, Qt::AlignHCenter);
  auto* idLine = new QHBoxLayout;
  idLine->setSpacing(6);
  // Stretches on both sides centre the caption and the id together as one group.
  idLine->addStretch(1);
  idLine->addWidget(
      new TextLabel(text("pair.sessionId"), UiFont::make(language, 11), TextLabel::Tone::tertiary, qrBody));
  // The session id uses a monospace font at 11 px so its characters are easy to tell apart.
  auto* sessionId = new TextLabel(QString::fromStdString(payload.sessionId()), UiFont::monospace(11),
                                  TextLabel::Tone::tertiary, qrBody);
  sessionId->setObjectName(QLatin1String(kSessionId));
  sessionId->setTextInteractionFlags(Qt::TextSelectableByMouse);
  idLine->addWidget(sessionId);
  idLine->addStretch(1);
  qrColumn->addLayout(idLine);
  qrCard->add(qrBody);
  column->addWidget(qrCard);

  // 4. New credentials at once; the QR code and session id follow the pairing manager's signal.
  auto* regenerateCard = new SettingsCard(page);
  PairingManager& pairing = state.pairing();
  // Regeneration starts as soon as the button is pressed, with no confirmation step.
  QVPillButton regenerate(text("pair.regenerateButton"), false, [&pairing] { pairing.regenerate(); });
  regenerate.view()->setObjectName(QLatin1String(kRegenerate));
  regenerate.view()->setFixedHeight(26);
  regenerateCard->add(new SettingsRow(language, text("pair.regenerate"), text("pair.regenerateSub"),
                                      regenerate.view(), regenerateCard));
  column->addWidget(regenerateCard);

  // 5.
  column->addWidget(new FooterNote(language, text("pair.footer"), std::nullopt, page));
  return page;
}

}  // namespace kestrune
