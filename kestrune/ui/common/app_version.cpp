/*
 * Returns the application's version string, or the fixed "0.1.0" when none was set.
 */
#include "kestrune/ui/common/app_version.h"

#include <QCoreApplication>

namespace kestrune {

QString AppVersion::text() {
  const QString version = QCoreApplication::applicationVersion();
  return version.isEmpty() ? QStringLiteral("0.1.0") : version;
}

}  // namespace kestrune
