#pragma once
// Check marks in pop-up menus drawn as a bare tick (no box), and nothing for unchecked items,
// whatever the platform style draws for checkable menu items.
#include <QProxyStyle>

class QMenu;

namespace kestrune {

class MenuCheckStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // Gives `menu` its own instance, owned by the menu.
  static void install(QMenu& menu);

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace kestrune
