#pragma once
// The pill controls' two appearance-dependent colours: white in a dark look and black in a light
// one, differing only in opacity.
#include <QColor>

class QPalette;

namespace kestrune {

class PillTheme {
 public:
  PillTheme() = delete;

  // Background of the pull-down field and of the outlined button: 6 % white / 5 % black.
  static QColor field(bool dark);
  static QColor field(const QPalette& palette);
  // Their border: 12 % in both looks.
  static QColor fieldBorder(bool dark);
  static QColor fieldBorder(const QPalette& palette);
};

}  // namespace kestrune
