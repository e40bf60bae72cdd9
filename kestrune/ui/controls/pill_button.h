#pragma once
// A flat rounded push button: filled (accent background, white title) for the main action of a
// row, outlined (faint field, thin border) for secondary ones. Fixed variant, changeable title.
#include <QAbstractButton>

namespace kestrune {

class PillButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kCornerRadius = 8;
  static constexpr int kExtraWidth = 24;

  PillButton(const QString& title, bool filled, QWidget* parent = nullptr);

  bool filled() const { return filled_; }
  QString titleText() const { return titleText_; }
  // A different title re-applies the colours and the size; an equal one changes nothing.
  void setButtonTitle(const QString& title);

  QColor titleColour() const { return titleColour_; }
  QColor backgroundColour() const { return background_; }
  QColor borderColour() const { return border_; }
  int borderWidth() const { return filled_ ? 0 : 1; }

  // The plain button's size for this title, then kExtraWidth wider.
  QSize standardSizeHint() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void applyColours();

  const bool filled_;
  QString titleText_;
  QColor titleColour_;
  QColor background_;
  QColor border_;
  bool hovering_ = false;
};

}  // namespace kestrune
