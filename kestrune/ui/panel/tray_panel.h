#pragma once
// The window around the panel content: a frameless pop-up next to the tray icon that closes when
// the user clicks elsewhere, or, without a system tray, a small ordinary window.
#include <QWidget>

#include "kestrune/ui/panel/menu_bar_view.h"

namespace kestrune {

class TrayPanel : public QWidget {
  Q_OBJECT

 public:
  enum class Mode { popup, window };

  TrayPanel(Mode mode, UiContext context, MenuBarView::Actions actions, QWidget* parent = nullptr);

  Mode mode() const { return mode_; }
  MenuBarView& view() const { return *view_; }

  // Pop-up: opens next to `anchor` (the tray icon's screen rectangle; empty: the pointer), or
  // closes when open. Window: brings the window to the front.
  void toggle(const QRect& anchor);
  // Where the pop-up goes for `anchor` on a screen whose usable area is `available`: centred
  // under an icon in the top half, above one in the bottom half, kept inside the screen.
  static QPoint popupPosition(const QRect& anchor, const QSize& size, const QRect& available);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Mode mode_;
  MenuBarView* view_;
};

}  // namespace kestrune
