/*
 * Forwards requests for TURN ICE servers to one TurnCredentialsFetcher, which is made with the
 * provider and held in a shared_ptr.
 */
#include "kestrune/app/environment/turn_ice_server_provider.h"

#include "tolvek/signaling/turn_credentials_fetcher.h"

namespace kestrune {

TurnIceServerProvider::TurnIceServerProvider()
    : fetcher_(std::make_shared<tolvek::TurnCredentialsFetcher>()) {}

TurnIceServerProvider::~TurnIceServerProvider() = default;

namespace {

// A free coroutine that takes its own copy of the shared_ptr, so the fetcher stays alive while the
// fetch is suspended, even if the provider is destroyed first; a member coroutine would hold only
// this.
QCoro::Task<std::vector<tolvek::IceServer>> fetchVia(std::shared_ptr<tolvek::TurnCredentialsFetcher> fetcher,
                                                     tolvek::PairingPayload payload, bool useCache,
                                                     double timeoutSeconds) {
  co_return co_await fetcher->fetch(std::move(payload), useCache, timeoutSeconds);
}

}  // namespace

QCoro::Task<std::vector<tolvek::IceServer>> TurnIceServerProvider::fetch(tolvek::PairingPayload payload,
                                                                         bool useCache,
                                                                         double timeoutSeconds) {
  return fetchVia(fetcher_, std::move(payload), useCache, timeoutSeconds);
}

}  // namespace kestrune
