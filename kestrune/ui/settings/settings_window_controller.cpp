/*
 * Owns the settings window. It builds the window on the first show, hides it on close and shows
 * the same window again later. show() may move the router to a tab first, then brings the window
 * forward. Because the router outlives the window, a later window opens on the tab selected last.
 */
#include "kestrune/ui/settings/settings_window_controller.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "kestrune/ui/l10n/l10n.h"
#include "kestrune/ui/settings/blend_scroller.h"
#include "kestrune/ui/settings/settings_router.h"
#include "kestrune/ui/settings/settings_view.h"

namespace kestrune {

SettingsWindowController::SettingsWindowController(UiContext context, SettingsRouter* router)
    : context_(context), router_(router ? *router : SettingsRouter::shared()) {}

// The window is a top-level widget with no parent, so no QObject owns it. The QPointer is null if
// the window is already gone, and deleting null does nothing.
SettingsWindowController::~SettingsWindowController() { delete window_.data(); }

void SettingsWindowController::show(std::optional<QString> tab) {
  // An absent name and a name that matches no tab both reach the overload as nullopt. The window
  // still opens, on the current tab.
  show(tab ? SettingsTabs::fromRawValue(*tab) : std::nullopt);
}

void SettingsWindowController::show(std::optional<SettingsTab> select) {
  if (select) router_.setSelectedTab(*select);
  // When the window is made here, its view renders during construction with the tab just selected.
  if (!window_) createWindow();
  // A pending rebuild would otherwise show the previous tab for one turn.
  if (view_->shownTab() != router_.selectedTab()) view_->render();
  window_->show();
  window_->raise();
  window_->activateWindow();
  QPointer<QWidget> window = window_;
  // The timer takes the window as its context, so it is dropped if the window is destroyed. The
  // captured QPointer is still checked, because it reads null once the window is gone.
  QTimer::singleShot(0, window, [window] {
    if (window) BlendScroller::installUnder(*window);
  });
}

void SettingsWindowController::createWindow() {
  auto* window = new QWidget(nullptr, Qt::Window);
  // Closing then only hides the window, so window_ and view_ stay valid for the next show().
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  // The language of this moment; later switches re-render the content only.
  window->setWindowTitle(context_.l10n.string(QStringLiteral("win.settingsTitle")));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new SettingsView(context_, router_, window);
  layout->addWidget(view_);
  // The window's minimum comes from the view's, 590 × 360.
  window->setMinimumSize(view_->minimumSize());
  window->resize(kWidth, kHeight);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect available = screen->availableGeometry();
    // Centres the 720 × 500 window on the available area by moving its top-left corner half its
    // size, 360 and 250, away from the centre. With no primary screen, the window keeps its
    // default position.
    window->move(available.center() - QPoint(kWidth / 2, kHeight / 2));
  }
  window_ = window;
}

}  // namespace kestrune
