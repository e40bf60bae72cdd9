#pragma once
// A thin horizontal divider between groups of panel rows.
#include <QWidget>

namespace kestrune {

class MenuSeparator : public QWidget {
  Q_OBJECT

 public:
  explicit MenuSeparator(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {1, 9}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrune
