#pragma once
// ICE servers for relayed viewers from the kit's TURN credentials fetcher.
#include <memory>

#include "kestrune/session/ice_server_provider.h"

namespace tolvek {
class TurnCredentialsFetcher;
}

namespace kestrune {

class TurnIceServerProvider final : public IceServerProvider {
 public:
  // On the session thread: the fetcher's network access lives there.
  TurnIceServerProvider();
  ~TurnIceServerProvider() override;

  QCoro::Task<std::vector<tolvek::IceServer>> fetch(tolvek::PairingPayload payload, bool useCache,
                                                    double timeoutSeconds) override;

 private:
  std::shared_ptr<tolvek::TurnCredentialsFetcher> fetcher_;
};

}  // namespace kestrune
