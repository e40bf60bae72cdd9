#pragma once
// The relay side of the session's signal channels: wraps one relay client (one connection
// attempt) and turns its raw events into channel events. Presence notices become viewerReady /
// viewerGone; "waiting" is dropped; everything else is passed on as a message.
#include <memory>
#include <string>

#include "kestrune/session/relay_client.h"
#include "kestrune/session/signal_channel.h"

namespace kestrune {

class CloudSignalChannel final : public SignalChannel {
 public:
  explicit CloudSignalChannel(std::shared_ptr<RelayClient> client);
  ~CloudSignalChannel() override = default;
  CloudSignalChannel(const CloudSignalChannel&) = delete;
  CloudSignalChannel& operator=(const CloudSignalChannel&) = delete;

  std::string label() const override { return "cloud"; }
  bool isLocal() const override { return false; }
  // A send failure is dropped: a lost message shows up later as a missing answer or a close.
  QCoro::Task<> send(tolvek::SignalMessage message) override;
  // Connects the client. Abandoning the returned stream stops the translation but leaves the
  // relay connection up until close().
  EventStream<SignalChannelEvent> events() override;
  void close() override;

 private:
  std::shared_ptr<RelayClient> client_;
  // Held here rather than by the translation task, so that stopping the translation does not
  // drop the client's stream (which would end the connection).
  std::shared_ptr<EventStream<RelayClientEvent>> clientEvents_;
};

}  // namespace kestrune
