#pragma once
// Asks the relay for short-lived TURN credentials before a relayed peer starts, keeps the last
// good answer for 300 s, and falls back to the STUN-only list on any failure: fetch() never
// fails and never returns an empty list.
//
// Threading: the fetcher lives on the thread that creates it (which needs an event loop); call
// every method there. Coroutines interleave only while a request is in flight, so two
// overlapping fetches may both reach the network; the later answer wins the cache.
#include <QCoroTask>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "tolvek/protocol/ice_server.h"
#include "tolvek/protocol/pairing.h"
#include "tolvek/signaling/clock.h"

class QNetworkAccessManager;

namespace tolvek {

class TurnCredentialsFetcher {
 public:
  static constexpr std::chrono::seconds cacheTTL{300};
  static constexpr double prefetchTimeout = 5.0;
  // Largest answer body accepted; a larger one is dropped unread.
  static constexpr qint64 maxBodyBytes = 64 * 1024;

  explicit TurnCredentialsFetcher(std::shared_ptr<Clock> clock = Clock::system());
  ~TurnCredentialsFetcher();
  TurnCredentialsFetcher(const TurnCredentialsFetcher&) = delete;
  TurnCredentialsFetcher& operator=(const TurnCredentialsFetcher&) = delete;

  // POSTs to the payload's TURN-credentials URL with its secret as bearer token. A fresh cache
  // entry (younger than cacheTTL) answers instead when `useCache` is set; any successful answer
  // refreshes the cache. `timeoutSeconds` bounds the whole request, also one whose answer
  // keeps trickling in.
  QCoro::Task<std::vector<IceServer>> fetch(PairingPayload payload, bool useCache, double timeoutSeconds);
  // Warms the cache: fetch with the cache allowed and a 5 s timeout.
  QCoro::Task<> prefetch(PairingPayload payload);
  void invalidate();

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with running fetches, which may outlive the fetcher
};

}  // namespace tolvek
