#pragma once
// Where the session gets ICE servers for a relayed viewer: the TURN credentials fetcher, which
// falls back to STUN-only servers on any failure and so never fails.
#include <QCoroTask>
#include <vector>

#include "tolvek/protocol/ice_server.h"
#include "tolvek/protocol/pairing.h"

namespace kestrune {

class IceServerProvider {
 public:
  virtual ~IceServerProvider() = default;
  // Never fails and never returns an empty list. Parameters by value: the coroutine outlives
  // the caller's arguments.
  virtual QCoro::Task<std::vector<tolvek::IceServer>> fetch(tolvek::PairingPayload payload, bool useCache,
                                                            double timeoutSeconds) = 0;
};

}  // namespace kestrune
