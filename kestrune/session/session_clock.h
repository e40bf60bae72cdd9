#pragma once
// The session's waits (reconnect backoff, polling for a display) and durations go through this,
// so tests can run them without real waiting.
#include <QCoroTask>
#include <chrono>
#include <memory>
#include <stop_token>

namespace kestrune {

class SessionClock {
 public:
  virtual ~SessionClock() = default;
  // Resumes on the calling thread (which runs a Qt event loop) after `duration`, or earlier once
  // `stop` is requested; an early end is not an error.
  virtual QCoro::Task<> sleep(std::chrono::milliseconds duration, std::stop_token stop) = 0;
  // For measuring how long something lasted.
  virtual std::chrono::steady_clock::time_point now() const { return std::chrono::steady_clock::now(); }

  // QTimer on the calling thread.
  static std::shared_ptr<SessionClock> system();
};

}  // namespace kestrune
