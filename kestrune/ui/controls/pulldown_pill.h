#pragma once
// A flat pull-down field: the current value's text and a downward chevron on a rounded,
// lightly tinted pill. The whole pill is one button; what it opens is up to its owner.
#include <QAbstractButton>

class QLabel;

namespace kestrune {

class PulldownPill : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kCornerRadius = 7;

  explicit PulldownPill(const QString& text = {}, QWidget* parent = nullptr);

  // The value shown; elided at the tail when the pill is too narrow.
  void setValueText(const QString& text);
  QString valueText() const { return valueText_; }
  QLabel* label() const { return label_; }
  QLabel* chevron() const { return chevron_; }
  QColor backgroundColour() const { return background_; }
  QColor borderColour() const { return border_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  // Hidden or (nearly) transparent pills take no clicks; anywhere else inside, the pill does.
  bool hitButton(const QPoint& pos) const override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyColours();
  void elide();

  QString valueText_;
  QLabel* label_;
  QLabel* chevron_;
  QColor background_;
  QColor border_;
};

}  // namespace kestrune
