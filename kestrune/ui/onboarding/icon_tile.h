#pragma once
// The rounded tile in front of an onboarding row: the row's symbol in the accent colour on a
// light accent background.
#include <QWidget>

#include "kestrune/ui/theme/symbols.h"

namespace kestrune {

class IconTile : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSize = 32;
  explicit IconTile(Symbol symbol, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Symbol symbol_;
};

}  // namespace kestrune
