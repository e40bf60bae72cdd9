#pragma once
// The application's icon: the window icon the application set, or our own picture (a blue
// rounded square with the host symbol in white).
#include <QPixmap>
#include <QWidget>

namespace kestrune {

class AppIconView : public QWidget {
  Q_OBJECT

 public:
  explicit AppIconView(int size, QWidget* parent = nullptr);

  // Our own picture at `size` logical pixels.
  static QPixmap render(int size, qreal devicePixelRatio = 1.0);

  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
};

}  // namespace kestrune
