#pragma once
// A hairline between the rows of a card, indented 16 px from the leading edge.
#include <QWidget>

namespace kestrune {

class RowDivider : public QWidget {
  Q_OBJECT

 public:
  explicit RowDivider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrune
