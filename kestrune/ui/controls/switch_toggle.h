#pragma once
// A switch-style on/off toggle without a label. It does not flip itself: a click asks for the
// other value through toggledByUser, and the owner sets what the state really became (so a
// switch whose action fails or waits snaps back).
#include <QAbstractButton>
#include <functional>

namespace kestrune {

class SwitchToggle : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SwitchToggle(bool on = false, QWidget* parent = nullptr);
  // A switch named `name` (for lookups) whose clicks go to `changed`, when given.
  static SwitchToggle* bound(bool on, const char* name, std::function<void(bool)> changed, QWidget* parent);

  bool isOn() const { return isChecked(); }
  void setOn(bool on) { setChecked(on); }

  QSize sizeHint() const override;

 signals:
  void toggledByUser(bool wanted);

 protected:
  void nextCheckState() override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrune
