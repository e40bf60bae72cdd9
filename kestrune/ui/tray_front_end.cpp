/*
 * Assembles the host's interface and keeps its icon in step with the application state. The
 * constructor first hands AppState factories for the settings and onboarding windows, then builds
 * the TrayPanel as a tray popup or as a plain window, wires state and language changes to
 * updateIcon, sets the first icon and only then shows the tray icon or the panel. The menu actions
 * lead back here: update checks go through the shared Updater, whose result signal is connected
 * once and shown with UpdateNotice, and About opens a message box. The panel is deleted with this
 * object.
 */
#include "kestrune/ui/tray_front_end.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QSystemTrayIcon>

#include "kestrune/app/app_state.h"
#include "kestrune/system/updater.h"
#include "kestrune/ui/common/app_version.h"
#include "kestrune/ui/controls/app_icon_view.h"
#include "kestrune/ui/l10n/l10n.h"
#include "kestrune/ui/onboarding/onboarding_controller.h"
#include "kestrune/ui/panel/tray_panel.h"
#include "kestrune/ui/settings/settings_window_controller.h"
#include "kestrune/ui/update_notice.h"

namespace kestrune {
namespace {

// Renders the app icon at six sizes so the platform can pick the closest one for title bars, task
// switchers and docks.
QIcon applicationIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) icon.addPixmap(AppIconView::render(size));
  return icon;
}

}  // namespace

TrayFrontEnd::TrayFrontEnd(AppState& state, QObject* parent)
    // The settings object lives as long as the application, like the windows that use it.
    : TrayFrontEnd(UiContext{state, L10n::shared(), *new QSettings(QCoreApplication::instance())}, false,
                   parent) {}

TrayFrontEnd::TrayFrontEnd(UiContext context, bool forceWindow, QObject* parent)
    : QObject(parent), context_(context) {
  // Sets an icon only when none is set yet, so one the application installed earlier is kept.
  if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(applicationIcon());

  // The windows the state opens (at launch, from the panel, from onboarding) are ours.
  context_.state.setSettingsWindowFactory(
      [context](AppState&) { return std::make_unique<SettingsWindowController>(context); });
  context_.state.setOnboardingFactory(
      [context](AppState&) { return std::make_unique<OnboardingController>(context); });

  // forceWindow wins over tray support; with it false, a desktop without a system tray still gets
  // window mode.
  const bool tray = !forceWindow && QSystemTrayIcon::isSystemTrayAvailable();
  // Only checkForUpdates needs this object; showAbout is static and gets the context copy, and
  // dismiss is left empty.
  MenuBarView::Actions actions{
      .checkForUpdates = [this] { checkForUpdates(); },
      .showAbout = [context] { showAbout(context); },
      .quit = [] { QCoreApplication::quit(); },
      .dismiss = {},
  };
  // The panel is owned here and deleted in the destructor.
  panel_ =
      new TrayPanel(tray ? TrayPanel::Mode::popup : TrayPanel::Mode::window, context_, std::move(actions));

  if (tray) {
    // The host lives in the tray: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    tray_ = new QSystemTrayIcon(this);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      // A click (Trigger) or a context click both toggle the panel next to the icon; double and
      // middle clicks are ignored.
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
        panel_->toggle(tray_->geometry());
    });
  }

  AppState& state = context_.state;
  // Any of these three state changes, or a language change, recomputes the icon and its texts.
  for (auto signal : {&AppState::enabledChanged, &AppState::hasScreenRecordingChanged,
                      &AppState::hasAccessibilityChanged}) {
    connect(&state, signal, this, &TrayFrontEnd::updateIcon);
  }
  connect(&context_.l10n, &L10n::languageChanged, this, &TrayFrontEnd::updateIcon);
  updateIcon();

  // The tray icon is shown only after updateIcon has set its icon and tooltip.
  if (tray_) {
    tray_->show();
  } else {
    // Without a tray the panel is the application's small main window.
    panel_->toggle({});
  }
}

TrayFrontEnd::~TrayFrontEnd() { delete panel_; }

MenuBarLabel::Look TrayFrontEnd::look() const { return MenuBarLabel::look(context_.state); }

QColor TrayFrontEnd::trayTint() { return QColor::fromRgb(238, 238, 238); }

// In tray mode the icon is tinted with trayTint and the tooltip gains the localized permission
// note on a warning; in window mode the icon follows the palette's text colour and the warning is
// given as a fixed accessible description instead.
void TrayFrontEnd::updateIcon() {
  const MenuBarLabel::Look current = look();
  if (tray_) {
    tray_->setIcon(MenuBarLabel::icon(current, trayTint()));
    QString tip = QStringLiteral("Orvane");
    if (current.kind == MenuBarLabel::Kind::warning) {
      tip += QStringLiteral(" — ") + context_.l10n.string(QStringLiteral("menu.permNeeded"));
    }
    tray_->setToolTip(tip);
  } else {
    // A window's title bar follows the desktop's palette.
    panel_->setWindowIcon(MenuBarLabel::icon(current, QApplication::palette().color(QPalette::WindowText)));
    panel_->setAccessibleDescription(current.kind == MenuBarLabel::Kind::warning
                                         ? QString::fromUtf8(MenuBarLabel::kWarningDescription)
                                         : QString());
  }
}

void TrayFrontEnd::checkForUpdates() {
  Updater& updater = Updater::shared();
  // Connects only on the first check; connecting on every call would add a handler each time and
  // show one box per handler when the check finishes.
  if (!updateNoticeConnected_) {
    updateNoticeConnected_ = true;
    // The shared updater is captured by reference to read its current version when each result
    // arrives.
    connect(&updater, &Updater::updateCheckFinished, this, [&updater](const UpdateCheckResult& result) {
      UpdateNotice::show(result, QString::fromStdString(updater.currentVersion()));
    });
  }
  updater.checkForUpdates();
}

void TrayFrontEnd::showAbout(const UiContext& context) {
  // The body is rich text because of the bold tag, so the version is HTML-escaped before it is
  // inserted.
  QMessageBox::about(nullptr, context.l10n.string(QStringLiteral("menu.about")),
                     QStringLiteral("<b>Orvane</b><br>%1").arg(AppVersion::text().toHtmlEscaped()));
}

}  // namespace kestrune
