/*
 * show() builds the window only while window_ is null and otherwise just raises it; with
 * WA_DeleteOnClose off, closing keeps the same view and page for the next show(). Both members are
 * QPointer, so they read null once their widget is destroyed. finish() clears them before the
 * deferred deletion runs, so a show() in the meantime builds a fresh window.
 */
#include "kestrune/ui/onboarding/onboarding_controller.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

#include "kestrune/app/app_state.h"

namespace kestrune {

OnboardingController::OnboardingController(UiContext context, Environment environment)
    : context_(context), environment_(std::move(environment)) {
  if (!environment_) {
    // Set-ness is checked separately, so a variable set to an empty string yields an empty QString
    // rather than nullopt. The view then counts as pinned and, because the empty text does not
    // parse, shows the welcome page.
    environment_ = [](const char* name) -> std::optional<QString> {
      if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
      return qEnvironmentVariable(name);
    };
  }
}

OnboardingController::~OnboardingController() { delete window_.data(); }

void OnboardingController::show() {
  if (!window_) {
    auto* window = new QWidget(
        nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QStringLiteral("Orvane"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new OnboardingView(
        context_, environment_(OnboardingView::kPageVariable), [this] { finish(); }, window);
    layout->addWidget(view_);
    window->setFixedSize(kWidth, kHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      // Centres the fixed 360×500 window by offsetting the available area's centre by (180, 250).
      window->move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
    }
    window_ = window;
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void OnboardingController::finish() {
  context_.settings.setValue(QLatin1String(AppState::hasCompletedOnboardingKey), true);
  // Called from the window's own button: the window goes once that click is over.
  if (QWidget* window = window_) {
    window->hide();
    window->deleteLater();
  }
  window_ = nullptr;
  view_ = nullptr;
  context_.state.settingsController().show(QStringLiteral("pairing"));
}

}  // namespace kestrune
