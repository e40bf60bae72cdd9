#pragma once
// The onboarding page indicator: four 6 × 6 dots, the current page's in the accent colour.
#include <QWidget>

namespace kestrune {

class PageDots : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPages = 4;

  PageDots(int current, QWidget* parent = nullptr);
  int current() const { return current_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int current_;
};

}  // namespace kestrune
