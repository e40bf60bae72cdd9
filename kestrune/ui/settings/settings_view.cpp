/*
 * Builds the settings content and rebuilds it whole whenever the tab, language, application state
 * or pairing payload changes. Change signals only call scheduleRender(), which folds every change
 * made in one event-loop turn into one render() on the next turn. render() replaces the sidebar
 * and the pane's content widget, and keeps the scroll position when the tab stays the same.
 * shownTab_ records what is on screen, which may differ from the router's tab while a render is
 * pending.
 */
#include "kestrune/ui/settings/settings_view.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "kestrune/app/app_state.h"
#include "kestrune/pairing/pairing_manager.h"
#include "kestrune/ui/controls/text_label.h"
#include "kestrune/ui/l10n/l10n.h"
#include "kestrune/ui/settings/blend_scroller.h"
#include "kestrune/ui/settings/general_tab.h"
#include "kestrune/ui/settings/pairing_tab.h"
#include "kestrune/ui/settings/permissions_tab.h"
#include "kestrune/ui/settings/settings_router.h"
#include "kestrune/ui/settings/settings_sidebar.h"
#include "kestrune/ui/theme/ui_font.h"

namespace kestrune {

SettingsView::SettingsView(UiContext context, SettingsRouter& router, QWidget* parent)
    : QWidget(parent),
      context_(context),
      router_(router),
      split_(new QHBoxLayout(this)),
      pane_(new QScrollArea(this)) {
  split_->setContentsMargins(0, 0, 0, 0);
  split_->setSpacing(0);
  pane_->setFrameShape(QFrame::NoFrame);
  pane_->setWidgetResizable(true);
  pane_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pane_->setBackgroundRole(QPalette::Window);
  split_->addWidget(pane_, 1);

  AppState& state = context_.state;
  // These connections go to scheduleRender rather than render, so several signals fired together
  // cause one rebuild.
  connect(&router_, &SettingsRouter::selectedTabChanged, this, &SettingsView::scheduleRender);
  connect(&context_.l10n, &L10n::languageChanged, this, &SettingsView::scheduleRender);
  for (auto signal : {&AppState::enabledChanged, &AppState::hasScreenRecordingChanged,
                      &AppState::hasAccessibilityChanged, &AppState::portableModeChanged,
                      &AppState::portablePendingPermissionChanged, &AppState::launchAtLoginChanged}) {
    connect(&state, signal, this, &SettingsView::scheduleRender);
  }
  connect(&state.pairing(), &PairingManager::payloadChanged, this, &SettingsView::scheduleRender);
  // The first build is immediate, so the view has content as soon as it is constructed.
  render();
  // The sidebar's fixed width plus 380 px for the pane, giving at least 590 × 360.
  setMinimumSize(SettingsSidebar::kWidth + 380, 360);
}

void SettingsView::scheduleRender() {
  // When a render is already queued, later changes in the same turn ride on it.
  if (renderScheduled_) return;
  renderScheduled_ = true;
  // A zero-delay single shot runs after the current event finishes. With this as context, the call
  // is dropped if the view is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // The flag is cleared before rendering, so changes made during render() can queue one more
    // pass.
    renderScheduled_ = false;
    render();
  });
}

void SettingsView::render() {
  const L10n& l10n = context_.l10n;
  const AppLanguage language = l10n.language();
  const SettingsTab tab = router_.selectedTab();
  // Same tab: keep the reader's place.
  const int scroll = tab == shownTab_ ? pane_->verticalScrollBar()->value() : 0;

  // deleteLater postpones destruction until control returns to the event loop, so the old sidebar
  // is not freed while one of its own handlers may still be on the stack. Hiding it removes it
  // from the screen at once.
  if (sidebar_) {
    split_->removeWidget(sidebar_);
    sidebar_->hide();
    sidebar_->deleteLater();
  }
  sidebar_ = new SettingsSidebar(l10n, router_, this);
  // The sidebar is new on every render, so this has to be repeated each time.
  BlendScroller::installUnder(*sidebar_);
  split_->insertWidget(0, sidebar_);

  // Built without a parent; setWidget() later hands ownership to the scroll area.
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(28, 30, 28, 28);
  column->setSpacing(0);
  column->addWidget(new TextLabel(l10n.string(QLatin1String(SettingsTabs::titleKey(tab))),
                                  UiFont::make(language, 22, QFont::Bold), TextLabel::Tone::primary,
                                  content));
  column->addSpacing(4);
  auto* subtitle = new TextLabel(l10n.string(QLatin1String(SettingsTabs::subtitleKey(tab))),
                                 UiFont::make(language, 13), TextLabel::Tone::secondary, content);
  subtitle->setWrapping(true);
  column->addWidget(subtitle);
  column->addSpacing(22);
  QWidget* body = nullptr;
  // Each branch builds the tab's body as a child of content.
  switch (tab) {
    case SettingsTab::general:
      body = GeneralTab::build(context_, content);
      break;
    case SettingsTab::pairing:
      body = PairingTab::build(context_, content);
      break;
    case SettingsTab::permissions:
      body = PermissionsTab::build(context_, content);
      break;
  }
  column->addWidget(body);
  column->addStretch(1);

  // The old content goes with the scroll area's replacement, after the current event.
  if (QWidget* old = pane_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  // The old content was taken out above first, because setWidget() deletes whatever widget the
  // scroll area still holds.
  pane_->setWidget(content);
  // setWidget() turns background filling back on. Switching it off again lets the pane's Window
  // background show.
  content->setAutoFillBackground(false);
  shownTab_ = tab;
  if (scroll > 0) {
    // QScrollBar::setValue clamps to the current range. Sizing the content first gives the bar a
    // range that covers the new height; otherwise the saved value could be cut down to 0. A scroll
    // of 0 needs none of this.
    content->adjustSize();
    pane_->verticalScrollBar()->setValue(scroll);
  }
}

}  // namespace kestrune
