#pragma once
// QtKeychain answers through the event loop, which needs an application object; one per process.
#include <QCoreApplication>

namespace testsupport {

inline void ensureCoreApplication() {
  static int argc = 1;
  static char name[] = "pairing-test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

}  // namespace testsupport
