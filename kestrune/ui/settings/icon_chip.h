#pragma once
// A 26 × 26 rounded square with a top-to-bottom gradient, a hairline white border and a white
// symbol: the sidebar's tab icons.
#include <QColor>
#include <QWidget>

#include "kestrune/ui/theme/symbols.h"

namespace kestrune {

class IconChip : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 26;

  IconChip(Symbol symbol, QColor top, QColor bottom, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Symbol symbol_;
  QColor top_;
  QColor bottom_;
};

}  // namespace kestrune
