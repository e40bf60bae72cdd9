/*
 * A proxy style, installed per menu, that draws a bare tick for checked menu items and nothing for
 * unchecked ones; every other primitive goes to the base style.
 */
#include "kestrune/ui/controls/menu_check_style.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include "kestrune/ui/theme/symbols.h"

namespace kestrune {

void MenuCheckStyle::install(QMenu& menu) {
  auto* style = new MenuCheckStyle;
  style->setParent(&menu);
  menu.setStyle(style);
}

void MenuCheckStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const {
  // A check box counts only when the widget is a QMenu; check boxes elsewhere keep the base look.
  const bool menuCheck = element == PE_IndicatorMenuCheckMark ||
                         (element == PE_IndicatorCheckBox && qobject_cast<const QMenu*>(widget));
  if (!menuCheck) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  if (!(option->state & State_On)) return;
  const QColor colour = option->palette.color((option->state & State_Selected) ? QPalette::HighlightedText
                                                                               : QPalette::WindowText);
  // Uses a square of the shorter side, centred, then inset by one pixel; for example, a 16×20 rect
  // gives a 14-pixel tick box.
  const int side = std::min(option->rect.width(), option->rect.height());
  const QRectF box(option->rect.center().x() - side / 2.0 + 0.5, option->rect.center().y() - side / 2.0 + 0.5,
                   side, side);
  Symbols::paint(*painter, box.adjusted(1, 1, -1, -1), Symbol::checkmark, colour);
}

}  // namespace kestrune
