#pragma once
// One row of the tray panel: a check column, an optional symbol, the title and, at the right
// edge, an optional shortcut text. The whole row is one button; while the pointer is over it the
// row is an accent-filled rounded rectangle with white content. A key equivalent (with Control)
// triggers the row's action while the panel's window is active.
#include <QAbstractButton>
#include <QColor>
#include <QKeySequence>
#include <functional>
#include <optional>

#include "kestrune/ui/theme/symbols.h"

namespace kestrune {

class MenuItemRow : public QAbstractButton {
  Q_OBJECT

 public:
  struct Item {
    QString title{};
    // Nothing: no check column content; false: an empty check column; true: a check mark.
    std::optional<bool> check{};
    std::optional<Symbol> symbol{};
    std::optional<QColor> tint{};
    QString shortcut{};
    std::optional<QKeySequence> keyEquivalent{};
    std::function<void()> action{};
  };

  static constexpr int kCheckColumn = 14;
  static constexpr int kCornerRadius = 5;

  MenuItemRow(Item item, const QFont& font, QWidget* parent = nullptr);

  const Item& item() const { return item_; }
  bool hovering() const { return hovering_; }
  // Runs the action (what a click or the key equivalent does).
  void trigger();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Item item_;
  bool hovering_ = false;
};

}  // namespace kestrune
