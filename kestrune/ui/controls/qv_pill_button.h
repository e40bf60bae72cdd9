#pragma once
// A PillButton bound to an action: each update sets the title (through setButtonTitle) and
// replaces the action, so a click always runs the latest one. The handle is cheap to copy; the
// button and its coordinator live in the widget tree.
#include <QObject>
#include <QString>
#include <functional>

#include "kestrune/ui/controls/pill_button.h"

namespace kestrune {

class QVPillButton {
 public:
  QVPillButton(const QString& title, bool filled, std::function<void()> action, QWidget* parent = nullptr);

  PillButton* view() const { return button_; }
  void update(const QString& title, std::function<void()> action);

 private:
  class Coordinator;
  PillButton* button_;
  Coordinator* coordinator_;
};

}  // namespace kestrune
