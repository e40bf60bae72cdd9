/*
 * Shows one of four pages (welcome, permissions, setup, ready) as a single sheet that render()
 * discards and rebuilds, so each page reads the current state when it is built. State and language
 * signals and page changes all go through scheduleRender(), which merges the requests made in one
 * event-loop turn into one rebuild. A coarse timer and showEvent call tick(), which moves the
 * permissions page on to setup. The ready page's button runs onFinish.
 */
#include "kestrune/ui/onboarding/onboarding_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "kestrune/app/app_state.h"
#include "kestrune/ui/common/diagnostics_consent.h"
#include "kestrune/ui/common/permission_requests.h"
#include "kestrune/ui/controls/app_icon_view.h"
#include "kestrune/ui/controls/pill_button.h"
#include "kestrune/ui/controls/switch_toggle.h"
#include "kestrune/ui/controls/text_label.h"
#include "kestrune/ui/l10n/l10n.h"
#include "kestrune/ui/onboarding/onboarding_row.h"
#include "kestrune/ui/onboarding/page_dots.h"
#include "kestrune/ui/onboarding/waiting_dots.h"
#include "kestrune/ui/theme/symbols.h"
#include "kestrune/ui/theme/theme.h"
#include "kestrune/ui/theme/ui_font.h"

namespace kestrune {
namespace {

// The ready page's tick in a pale green disc.
class ReadyBadge : public QWidget {
 public:
  // With a 92-pixel badge, the 44-pixel tick at offset 24 leaves 24 pixels on every side, so it
  // sits centred in the disc.
  explicit ReadyBadge(QWidget* parent) : QWidget(parent) { setFixedSize(92, 92); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor disc = Theme::green();
    disc.setAlphaF(0.14f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(QRectF(rect()));
    Symbols::paint(painter, QRectF(24, 24, 44, 44), Symbol::checkmark, Theme::green());
  }
};

TextLabel* title(AppLanguage language, const QString& text, QWidget* parent) {
  auto* label =
      new TextLabel(text, UiFont::make(language, 20, QFont::Bold), TextLabel::Tone::primary, parent);
  label->setWrapping(true);
  label->setAlignment(Qt::AlignHCenter);
  return label;
}

// Centred body text with 3 px of extra line spacing.
QLabel* body(AppLanguage language, const QString& text, QWidget* parent) {
  auto* label = new TextLabel(QString(), UiFont::make(language, 12), TextLabel::Tone::secondary, parent);
  // Rich text is needed for the div's line-height style, which is the font height plus 3: a
  // 15-pixel font gives line-height:18px. The escaping makes < or & show literally, and the
  // accessible name gets the plain text so assistive tools don't read markup.
  label->setTextFormat(Qt::RichText);
  const int lineHeight = QFontMetrics(label->font()).height() + 3;
  label->setText(QStringLiteral("<div align=\"center\" style=\"line-height:%1px\">%2</div>")
                     .arg(lineHeight)
                     .arg(text.toHtmlEscaped()));
  label->setWrapping(true);
  label->setAccessibleName(text);
  return label;
}

PillButton* primaryButton(AppLanguage language, const QString& text, std::function<void()> action,
                          QWidget* parent) {
  auto* button = new PillButton(text, true, parent);
  button->setObjectName(QLatin1String(OnboardingView::kPrimaryButton));
  button->setFont(UiFont::make(language, 13, QFont::DemiBold));
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setFixedHeight(34);
  // The action is copied into a local before it runs, so the callable stays alive for the whole
  // call even if the click's handling destroys the button and the lambda holding it. An empty
  // action makes the click do nothing.
  QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] {
    if (std::function<void()> run = action) run();
  });
  return button;
}

// "Allowed" with a tick when granted, else a small "Allow" button.
QWidget* permissionStatus(const L10n& l10n, bool granted, std::function<void()> request, const char* name,
                          QWidget* parent) {
  QWidget* status = nullptr;
  if (granted) {
    status = new QWidget(parent);
    auto* row = new QHBoxLayout(status);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    auto* tick = new QLabel(status);
    // parent must be non-null here. The tick is rendered at the parent's device pixel ratio so it
    // stays sharp on high-density screens.
    tick->setPixmap(Symbols::pixmap(Symbol::checkmark, 12, Theme::green(), parent->devicePixelRatioF()));
    row->addWidget(tick);
    row->addWidget(new TextLabel(l10n.string(QStringLiteral("common.granted")),
                                 UiFont::make(l10n.language(), 11, QFont::DemiBold), Theme::green(), status));
  } else {
    auto* allow = new PillButton(l10n.string(QStringLiteral("common.grant")), true, parent);
    allow->setFixedHeight(24);
    QObject::connect(allow, &QAbstractButton::clicked, allow, std::move(request));
    status = allow;
  }
  status->setObjectName(QLatin1String(name));
  return status;
}

std::optional<int> parseDecimal(const QString& text) {
  // The pattern accepts only an optional sign followed by decimal digits, so it rejects "", " 2"
  // and "2a". toInt then rejects values outside int, so "99999999999" gives nullopt.
  static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
  if (!decimal.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

// pinned_ is true whenever the variable exists, even when it fails to parse and the page falls
// back to welcome.
OnboardingView::OnboardingView(UiContext context, std::optional<QString> pageVariable,
                               std::function<void()> onFinish, QWidget* parent)
    : QWidget(parent),
      context_(context),
      onFinish_(std::move(onFinish)),
      pinned_(pageVariable.has_value()),
      page_(initialPage(pageVariable)),
      diagnosticsEnabled_(DiagnosticsConsent::isEnabled(context.settings)),
      layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(0, 0, 0, 0);
  // The timer re-checks the page every kTickMs. The coarse type lets the system batch the wake-ups
  // of a check that need not be punctual.
  timer_.setInterval(kTickMs);
  timer_.setTimerType(Qt::CoarseTimer);
  connect(&timer_, &QTimer::timeout, this, &OnboardingView::tick);
  timer_.start();

  AppState& state = context_.state;
  // Each of these changes alters what some page shows (Allow or Allowed, the switch positions), so
  // each one schedules a rebuild of the current sheet.
  for (auto signal : {&AppState::enabledChanged, &AppState::hasScreenRecordingChanged,
                      &AppState::hasAccessibilityChanged, &AppState::launchAtLoginChanged}) {
    connect(&state, signal, this, &OnboardingView::scheduleRender);
  }
  connect(&context_.l10n, &L10n::languageChanged, this, &OnboardingView::scheduleRender);
  // Rendered directly rather than scheduled, so the view has content from construction onward,
  // before its first show or event-loop turn.
  render();
}

// No variable gives welcome; "2" gives 2; "x" gives welcome; "7" or "-1" is stored as is, and
// shownPage() then shows it as the ready page.
int OnboardingView::initialPage(const std::optional<QString>& pageVariable) {
  if (!pageVariable) return welcome;
  return parseDecimal(*pageVariable).value_or(welcome);
}

OnboardingView::Page OnboardingView::shownPage() const {
  switch (page_) {
    case welcome:
    case permissions:
    case setup:
      return static_cast<Page>(page_);
    default:
      return ready;
  }
}

bool OnboardingView::bothGranted() const {
  return context_.state.hasScreenRecording() && context_.state.hasAccessibility();
}

void OnboardingView::tick() {
  // A pinned view never advances on its own, but its buttons still call setPage(). Only the
  // permissions page advances here, and only once both permissions are granted.
  if (pinned_) return;
  if (page_ == permissions && bothGranted()) setPage(setup);
}

void OnboardingView::showEvent(QShowEvent* event) {
  // Checking on show moves straight past the permissions page if both were granted while the
  // window was hidden, instead of waiting for the next timer interval.
  QWidget::showEvent(event);
  tick();
}

void OnboardingView::setPage(int page) {
  if (page == page_) return;
  page_ = page;
  scheduleRender();
}

void OnboardingView::scheduleRender() {
  // The flag is cleared before render(), so a request raised during or after the rebuild schedules
  // another one. Using this as the context drops the pending call if the view is destroyed first.
  if (renderScheduled_) return;
  renderScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    renderScheduled_ = false;
    render();
  });
}

void OnboardingView::render() {
  // The old sheet leaves the layout and is hidden at once, so it never paints beside the new one
  // while its deletion waits for the event loop.
  if (content_) {
    layout_->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  content_ = buildPage(shownPage());
  layout_->addWidget(content_);
}

QWidget* OnboardingView::buildPage(Page page) {
  AppState& state = context_.state;
  const L10n& l10n = context_.l10n;
  const AppLanguage language = context_.language();
  auto text = [this](const char* key) { return context_.text(key); };

  auto* sheet = new QWidget(this);
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(28, 40, 28, 22);
  column->setSpacing(0);
  QWidget* button = nullptr;

  switch (page) {
    case welcome: {
      column->addStretch(2);
      column->addWidget(new AppIconView(84, sheet), 0, Qt::AlignHCenter);
      column->addSpacing(22);
      column->addWidget(title(language, text("onb.welcomeTitle"), sheet));
      column->addSpacing(10);
      column->addWidget(body(language, text("onb.welcomeBody"), sheet));
      column->addStretch(3);
      button = primaryButton(
          language, text("onb.continue"), [this] { setPage(bothGranted() ? setup : permissions); }, sheet);
      break;
    }
    case permissions: {
      column->addWidget(title(language, text("onb.permTitle"), sheet));
      column->addSpacing(8);
      column->addWidget(body(language, text("onb.permBody"), sheet));
      column->addSpacing(18);
      column->addWidget(new OnboardingRow(
          language, Symbol::screens, text("perm.screen"), text("onb.permScreenBody"),
          permissionStatus(
              l10n, state.hasScreenRecording(),
              [&state] { PermissionRequests::requestScreenRecording(state); }, kScreen, sheet),
          sheet));
      column->addSpacing(8);
      column->addWidget(new OnboardingRow(
          language, Symbol::cursorClick, text("perm.accessibility"), text("onb.permAxBody"),
          permissionStatus(
              l10n, state.hasAccessibility(), [&state] { PermissionRequests::requestAccessibility(state); },
              kAccessibility, sheet),
          sheet));
      column->addStretch(1);
      // This page has no primary button. It is left only through tick(), so a pinned view stays on
      // it.
      column->addWidget(new WaitingDots(language, text("onb.waiting"), sheet));
      break;
    }
    case setup: {
      column->addWidget(title(language, text("onb.setupTitle"), sheet));
      column->addSpacing(8);
      column->addWidget(body(language, text("onb.setupBody"), sheet));
      column->addSpacing(18);
      column->addWidget(new OnboardingRow(language, Symbol::power, text("gen.launchLogin"),
                                          text("onb.launchBody"),
                                          SwitchToggle::bound(
                                              state.launchAtLogin(), kLaunchAtLogin,
                                              [&state](bool on) { state.setLaunchAtLogin(on); }, sheet),
                                          sheet));
      column->addSpacing(8);
      column->addWidget(
          new OnboardingRow(language, Symbol::phone, text("gen.remoteEnable"), text("gen.remoteEnableSub"),
                            SwitchToggle::bound(
                                state.enabled(), kRemote, [&state](bool) { state.toggleEnabled(); }, sheet),
                            sheet));
      column->addStretch(1);
      button = primaryButton(
          language, text("onb.continue"), [this] { setPage(ready); }, sheet);
      break;
    }
    case ready: {
      column->addStretch(1);
      column->addWidget(new ReadyBadge(sheet), 0, Qt::AlignHCenter);
      column->addSpacing(18);
      column->addWidget(title(language, text("onb.readyTitle"), sheet));
      column->addSpacing(8);
      column->addWidget(body(language, text("onb.readyBody"), sheet));
      column->addSpacing(18);
      // The choice is kept in diagnosticsEnabled_, which is read from settings only at
      // construction, so a rebuilt ready page shows the latest choice without reading settings
      // again. The handler also stores the choice in settings and sets the switch to it.
      auto* consent = SwitchToggle::bound(diagnosticsEnabled_, kDiagnostics, {}, sheet);
      connect(consent, &SwitchToggle::toggledByUser, this, [this, consent](bool on) {
        diagnosticsEnabled_ = on;
        DiagnosticsConsent::store(context_.settings, on);
        consent->setOn(on);
      });
      auto* consentRow = new QWidget(sheet);
      auto* consentLayout = new QHBoxLayout(consentRow);
      consentLayout->setContentsMargins(2, 0, 2, 0);
      consentLayout->setSpacing(12);
      auto* consentTexts = new QVBoxLayout;
      consentTexts->setSpacing(2);
      consentTexts->addWidget(new TextLabel(text("diag.consent"), UiFont::make(language, 12, QFont::DemiBold),
                                            TextLabel::Tone::primary, consentRow));
      auto* consentSub = new TextLabel(text("diag.consentSub"), UiFont::make(language, 10),
                                       TextLabel::Tone::secondary, consentRow);
      consentSub->setWrapping(true);
      consentTexts->addWidget(consentSub);
      consentLayout->addLayout(consentTexts, 1);
      consentLayout->addWidget(consent, 0, Qt::AlignTop);
      column->addWidget(consentRow);
      column->addStretch(1);
      button = primaryButton(
          language, text("onb.start"),
          [this] {
            // The copy keeps the callable alive while it runs, because finishing hides the window
            // and schedules its deletion. An empty onFinish makes Start do nothing.
            if (std::function<void()> finish = onFinish_) finish();
          },
          sheet);
      break;
    }
  }
  if (button) {
    column->addSpacing(16);
    column->addWidget(button);
  }
  column->addSpacing(16);
  // Every page ends with the dots for its own page. The three pages that have a button get 16
  // pixels above the button and 16 below it.
  column->addWidget(new PageDots(page, sheet), 0, Qt::AlignHCenter);
  return sheet;
}

}  // namespace kestrune
