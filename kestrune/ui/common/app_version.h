#pragma once
// The version shown beside the product name: the application's version, or "0.1.0" when the
// application set none.
#include <QString>

namespace kestrune {

class AppVersion {
 public:
  AppVersion() = delete;
  static QString text();
};

}  // namespace kestrune
