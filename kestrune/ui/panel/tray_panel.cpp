/*
 * Hosts the menu view either as a frameless pop-up placed next to the tray anchor or as an
 * ordinary window. In pop-up mode, the view's dismiss action is wrapped so the panel hides before
 * the caller's own dismiss runs.
 */
#include "kestrune/ui/panel/tray_panel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "kestrune/ui/theme/appearance.h"

namespace kestrune {
namespace {
constexpr int kGap = 4;
}

TrayPanel::TrayPanel(Mode mode, UiContext context, MenuBarView::Actions actions, QWidget* parent)
    : QWidget(parent, mode == Mode::popup ? Qt::Popup | Qt::FramelessWindowHint : Qt::Window), mode_(mode) {
  if (mode_ == Mode::popup) {
    // The pop-up hides itself before a row opens a window.
    const std::function<void()> dismiss = std::move(actions.dismiss);
    actions.dismiss = [this, dismiss] {
      hide();
      if (dismiss) dismiss();
    };
  } else {
    setWindowTitle(QStringLiteral("Orvane"));
  }
  view_ = new MenuBarView(context, std::move(actions), this);
  auto* layout = new QVBoxLayout(this);
  // The 1-pixel margin leaves room for the border painted in pop-up mode.
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(view_);
}

void TrayPanel::toggle(const QRect& anchor) {
  // A window is only ever shown and raised here, never hidden.
  if (mode_ == Mode::window) {
    show();
    raise();
    activateWindow();
    return;
  }
  if (isVisible()) {
    hide();
    return;
  }
  // With no anchor, the 1 × 1 pixel under the cursor is used. With no screen at all, the panel's
  // own size at the origin is used as the available area.
  const QRect target = anchor.isEmpty() ? QRect(QCursor::pos(), QSize(1, 1)) : anchor;
  QScreen* screen = QGuiApplication::screenAt(target.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  adjustSize();
  move(popupPosition(target, size(), screen ? screen->availableGeometry() : QRect(QPoint(), size())));
  show();
  activateWindow();
}

QPoint TrayPanel::popupPosition(const QRect& anchor, const QSize& size, const QRect& available) {
  int x = anchor.center().x() - size.width() / 2;
  const bool topHalf = anchor.center().y() < available.center().y();
  // For example, with an anchor at (990, 0) of 20 × 22, a 300 × 400 panel and an area spanning y
  // 25 to 1079: the anchor is in the top half, so x = 1000 − 150 = 850 and y = 21 + 1 + 4 = 26.
  int y = topHalf ? anchor.bottom() + 1 + kGap : anchor.top() - kGap - size.height();
  // max() keeps the upper bound from falling below the lower bound when the panel is larger than
  // the area, which pins the panel to the left or top edge.
  x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
  y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
  return {x, y};
}

void TrayPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  if (mode_ == Mode::popup) {
    painter.setPen(QPen(Appearance::primary(palette(), 0.18), 1));
    // Inset by half a pixel so the 1-pixel pen falls on whole pixels inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
}

}  // namespace kestrune
