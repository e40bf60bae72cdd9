#pragma once
// The tray panel's content: the product title with the session status, the two main switches,
// shortcuts to the settings and onboarding windows, the update check, About and Quit. It is
// rebuilt whenever the application state or the language changes.
#include <QPointer>
#include <QWidget>
#include <functional>

#include "kestrune/session/session_status.h"
#include "kestrune/ui/common/ui_context.h"

class QVBoxLayout;

namespace kestrune {

class MenuItemRow;

class MenuBarView : public QWidget {
  Q_OBJECT

 public:
  // What the panel starts outside the application state.
  struct Actions {
    std::function<void()> checkForUpdates;
    std::function<void()> showAbout;
    std::function<void()> quit;
    // Before a row hands over to a window or ends the application: a pop-up panel closes.
    std::function<void()> dismiss;
  };

  static constexpr int kWidth = 300;

  MenuBarView(UiContext context, Actions actions, QWidget* parent = nullptr);

  // The rows shown now, top to bottom.
  QList<MenuItemRow*> rows() const;
  // The row whose title is `title`, if shown.
  MenuItemRow* row(const QString& title) const;
  // The orange note under the portable-mode row, if shown.
  QWidget* portablePendingNote() const { return pendingNote_; }
  // The orange note under the status line while the keyring cannot keep the pairing, if shown.
  QWidget* keychainNote() const { return keychainNote_; }
  QString statusLineText() const;
  QColor statusDotColour() const;
  // Grey while idle, orange while connecting, waiting or reconnecting, green with a viewer.
  static QColor statusDotColour(SessionStatus status, const QPalette& palette);

  // Builds the content now (state changes schedule it for the next event-loop turn, so a row
  // never disappears inside its own click).
  void rebuild();

 private:
  void scheduleRebuild();
  void addRow(MenuItemRow* row);

  UiContext context_;
  Actions actions_;
  QVBoxLayout* layout_ = nullptr;
  QWidget* content_ = nullptr;
  QPointer<QWidget> pendingNote_;
  QPointer<QWidget> keychainNote_;
  QString statusLine_;
  QColor statusDot_;
  QList<MenuItemRow*> rows_;
  bool rebuildScheduled_ = false;
};

}  // namespace kestrune
