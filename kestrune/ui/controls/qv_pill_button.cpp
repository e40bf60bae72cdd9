#include "kestrune/ui/controls/qv_pill_button.h"

namespace kestrune {

// Receives the button's clicks; owned by the button.
class QVPillButton::Coordinator : public QObject {
 public:
  Coordinator(std::function<void()> action, PillButton* button) : QObject(button), action(std::move(action)) {
    connect(button, &QAbstractButton::clicked, this, [this] { tapped(); });
  }
  void tapped() {
    // A copy: the action may rebuild the view that owns this coordinator.
    if (std::function<void()> run = action) run();
  }
  std::function<void()> action;
};

QVPillButton::QVPillButton(const QString& title, bool filled, std::function<void()> action, QWidget* parent)
    : button_(new PillButton(title, filled, parent)),
      coordinator_(new Coordinator(std::move(action), button_)) {}

void QVPillButton::update(const QString& title, std::function<void()> action) {
  button_->setButtonTitle(title);
  coordinator_->action = std::move(action);
}

}  // namespace kestrune
