#pragma once
// One QCoreApplication per test process (event loop, translators, QtKeychain replies need it),
// created on first use and kept to the end. `name` only sets argv[0] of the first call.
#include <QCoreApplication>

namespace testsupport {

inline QCoreApplication& ensureCoreApplication(const char* name = "orvane-test") {
  static int argc = 1;
  static char* argv[] = {const_cast<char*>(name), nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  return *QCoreApplication::instance();
}

}  // namespace testsupport
