#pragma once
// The host's orchestrator: while remote connection is on it listens for viewers on the LAN and
// through the cloud relay, picks the one to serve (a LAN viewer always wins), builds its WebRTC
// peer with screen capture, relays signaling, routes its input and tears the peer down when it
// leaves.
//
// All of its work runs on its own thread, the session's serial executor. The object itself is
// used from one owner thread (the application's main thread): every call below returns at once
// and takes effect on the session thread in call order.
#include <functional>
#include <memory>

#include "kestrune/session/host_environment.h"
#include "kestrune/session/session_status.h"

namespace kestrune {

class HostSessionCore;
class InputRouting;
class SessionThread;

class HostSession {
 public:
  using Status = SessionStatus;

  // Starts the session thread; nothing listens before start().
  explicit HostSession(HostEnvironment environment);
  // Stops listening if needed, waits (a few seconds at most) for running work such as a capture
  // stop to finish, releases every component on the session thread and ends the thread.
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Begins listening (LAN listener and relay loop); does nothing while already running.
  void start();
  // Stops listening and tears the current peer down; the status becomes idle.
  void stop();
  // Called on the session thread after every status change; hand the value over to your own
  // thread there.
  void setOnStatus(std::function<void(Status)> onStatus);
  // Receives every input message of the served viewer.
  void setInputRouter(std::shared_ptr<InputRouting> router);
  // The pairing record may have changed. A new secret ends the served viewer and every LAN
  // connection made with the old one, and moves the LAN listener and the relay connection over.
  void pairingChanged();
  // Application termination: removes the virtual display if one exists.
  void destroyVirtualDisplay();

 private:
  std::unique_ptr<SessionThread> thread_;
  std::shared_ptr<HostSessionCore> core_;
};

}  // namespace kestrune
