#pragma once
// The host session's environment on this machine: the LAN listener with DNS-SD, the relay
// client and TURN fetcher, one WebRTCHost and one CaptureEngine per viewer, the X11 displays,
// reconfiguration watcher, virtual display and user activity, and the shared file log.
#include <cstdint>
#include <functional>
#include <memory>

#include "kestrune/session/host_environment.h"

namespace kestrune {

class PairingManager;

struct RealHostEnvironmentOptions {
  // Called on the session thread each time the LAN listener starts, with the port it got (the
  // fixed port, or an ephemeral one when that was taken); 0 when it could not listen.
  std::function<void(uint16_t port)> onLanListening;
};

HostEnvironment makeRealHostEnvironment(std::shared_ptr<PairingManager> pairing,
                                        RealHostEnvironmentOptions options = {});

}  // namespace kestrune
