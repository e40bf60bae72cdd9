#pragma once
// What the application state asks of the host session: start and stop listening, the two hooks
// it installs, and the virtual-display cleanup at termination. The real one is a HostSession;
// unit tests of the launch decisions use a recorder.
#include <functional>
#include <memory>

#include "kestrune/session/session_status.h"

namespace kestrune {

class InputRouting;

class SessionControl {
 public:
  virtual ~SessionControl() = default;
  // All of these return at once; the session applies them on its own thread in call order.
  virtual void start() = 0;
  virtual void stop() = 0;
  // Runs on the session's thread after every status change.
  virtual void setOnStatus(std::function<void(SessionStatus)> onStatus) = 0;
  virtual void setInputRouter(std::shared_ptr<InputRouting> router) = 0;
  // The pairing record was replaced: whoever holds the old secret must lose access at once.
  virtual void pairingChanged() = 0;
  virtual void destroyVirtualDisplay() = 0;
};

}  // namespace kestrune
