#pragma once
// The column a settings tab stacks its cards and notes in.
#include <QWidget>

class QVBoxLayout;

namespace kestrune {

class TabPage : public QWidget {
  Q_OBJECT

 public:
  TabPage(int spacing, QWidget* parent);
  QVBoxLayout* column() const { return column_; }

 private:
  QVBoxLayout* column_;
};

}  // namespace kestrune
