#pragma once
// A vertical scroll bar that floats over the content: no track, only a thin rounded knob, shown
// while the content scrolls or the pointer is over it.
#include <QScrollBar>
#include <QTimer>

namespace kestrune {

class BlendScroller : public QScrollBar {
  Q_OBJECT

 public:
  explicit BlendScroller(QWidget* parent = nullptr);

  // Gives every scroll area under `root` (depth first) a BlendScroller as its vertical bar.
  static void installUnder(QWidget& root);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void reveal();

  QTimer hideTimer_;
  bool revealed_ = false;
  bool hovering_ = false;
};

}  // namespace kestrune
