#pragma once
// Qt's translators live on the application object; one per test process, kept to its end.
#include <QCoreApplication>

namespace testsupport {

inline QCoreApplication& coreApplication() {
  static int argc = 1;
  static char name[] = "l10n-test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  return *QCoreApplication::instance();
}

}  // namespace testsupport
