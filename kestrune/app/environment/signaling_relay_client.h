#pragma once
// One relay connection attempt for the session, played by the kit's SignalingClient.
#include <memory>
#include <string>

#include "kestrune/session/relay_client.h"

namespace tolvek {
class SignalingClient;
}

namespace kestrune {

class SignalingRelayClient final : public RelayClient {
 public:
  // On the session thread: the client and its socket live there.
  SignalingRelayClient(const std::string& url, std::string bearerSecret);
  ~SignalingRelayClient() override;

  EventStream<RelayClientEvent> connect() override;
  QCoro::Task<VoidResult> send(tolvek::SignalMessage message) override;
  void close() override;

 private:
  // Shared with sends in flight; deleted later on its own thread.
  std::shared_ptr<tolvek::SignalingClient> client_;
};

}  // namespace kestrune
