#pragma once
// Runs the calling thread's event loop until `done` holds; a 20 s guard only keeps a broken
// test from hanging (no test relies on how long this takes).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>

namespace testsupport {

inline bool spinUntil(const std::function<bool()>& done) {
  QTimer wake;  // WaitForMoreEvents would otherwise sleep until some unrelated event
  wake.start(5);
  QElapsedTimer guard;
  guard.start();
  while (!done() && guard.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return done();
}

}  // namespace testsupport
