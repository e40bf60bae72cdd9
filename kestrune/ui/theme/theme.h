#pragma once
// The application's fixed colours: the accent of selections and filled buttons, and the two
// signal colours (warning orange, granted green) the windows share.
#include <QColor>

namespace kestrune {

class Theme {
 public:
  Theme() = delete;

  // sRGB (10, 132, 255).
  static QColor accent();
  // sRGB (255, 149, 0): warnings, pending notes, the status dot while connecting.
  static QColor orange();
  // sRGB (5, 150, 105): granted permissions, a connected viewer.
  static QColor green();
};

}  // namespace kestrune
