#pragma once
// A PulldownPill bound to a selection among (value, label) options. The pill shows the label of
// the selected value (empty when none matches); pressing it opens a fresh menu below the pill
// with a check mark on the selected option, and choosing an item writes that option's value
// through the binding. The handle is cheap to copy; pill and coordinator live in the widget tree.
#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

#include "kestrune/ui/controls/menu_check_style.h"
#include "kestrune/ui/controls/pulldown_pill.h"

namespace kestrune {

template <class T>
class QVDropdown {
 public:
  struct Option {
    T value;
    QString label;
  };
  struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;
  };

  // The menu opens this far below the pill's bottom edge.
  static constexpr int kMenuGap = 4;

  QVDropdown(std::vector<Option> options, Binding selection, QWidget* parent = nullptr)
      : pill_(new PulldownPill({}, parent)), coordinator_(new Coordinator(pill_)) {
    update(std::move(options), std::move(selection));
  }

  PulldownPill* view() const { return pill_; }

  // New options or binding: the pill's text follows, and the coordinator holds the new copy.
  void update(std::vector<Option> options, Binding selection) {
    coordinator_->options = std::move(options);
    coordinator_->selection = std::move(selection);
    pill_->setValueText(labelFor(coordinator_->options, coordinator_->selection.get()));
  }

  // The label of the first option whose value equals `selected`, else "".
  static QString labelFor(const std::vector<Option>& options, const T& selected) {
    for (const Option& option : options) {
      if (option.value == selected) return option.label;
    }
    return {};
  }

  // What pressing the pill opens (exposed so the menu's content can be checked).
  QMenu* makeMenu() const { return coordinator_->makeMenu(); }
  // A chosen menu item's tag; anything but a valid position is ignored.
  void picked(int tag) const { coordinator_->picked(tag); }

 private:
  class Coordinator : public QObject {
   public:
    explicit Coordinator(PulldownPill* pill) : QObject(pill), pill(pill) {
      QObject::connect(pill, &QAbstractButton::clicked, this, [this] { pressed(); });
    }

    QMenu* makeMenu() {
      auto* menu = new QMenu(pill);
      menu->setAttribute(Qt::WA_DeleteOnClose);
      MenuCheckStyle::install(*menu);
      menu->setMinimumWidth(pill->width());
      const T current = selection.get();
      for (size_t i = 0; i < options.size(); ++i) {
        QAction* item = menu->addAction(options[i].label);
        item->setData(static_cast<int>(i));
        item->setCheckable(true);
        item->setChecked(options[i].value == current);
        QObject::connect(item, &QAction::triggered, this, [this, item] { picked(item->data().toInt()); });
      }
      return menu;
    }

    void pressed() {
      QMenu* menu = makeMenu();
      menu->popup(pill->mapToGlobal(QPoint(0, pill->height() + kMenuGap)));
    }

    void picked(int tag) {
      if (tag < 0 || static_cast<size_t>(tag) >= options.size()) return;
      // A copy: writing the selection may rebuild the view that owns this coordinator.
      const T value = options[static_cast<size_t>(tag)].value;
      if (std::function<void(const T&)> set = selection.set) set(value);
    }

    PulldownPill* pill;
    std::vector<Option> options;
    Binding selection;
  };

  PulldownPill* pill_;
  Coordinator* coordinator_;
};

}  // namespace kestrune
