#pragma once
// The host's own WebSocket listener for viewers on the local network, advertised by DNS-SD.
// Every connection runs the challenge-response handshake; only authenticated channels (each a
// LocalSignalChannel) reach the onViewerChannel callback. Connections still in the handshake are
// bounded in number, time and message size (LanConnectionLimits).
//
// Threading: create, start, stop and destroy it on one thread with a Qt event loop (the
// session thread). The callback runs, and the channels live, on that thread as well.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kestrune/lan/lan_connection_limits.h"
#include "kestrune/lan/websocket_keepalive.h"
#include "kestrune/session/lan_listener.h"

namespace kestrune {

class LocalSignalingServer final : public LanListener {
 public:
  static constexpr std::string_view serviceType = "_orvane._tcp";
  // "Orvane-" + the first 8 characters of the session id.
  static std::string serviceName(std::string_view sessionId);

  // `sessionId` goes into the advertisement; `secret` only ever into the proofs.
  LocalSignalingServer(std::string sessionId, std::string secret, LanConnectionLimits limits = {});
  ~LocalSignalingServer() override;
  LocalSignalingServer(const LocalSignalingServer&) = delete;
  LocalSignalingServer& operator=(const LocalSignalingServer&) = delete;

  // Runs once per authenticated connection; the receiver owns the channel from then on (nobody
  // else keeps it open).
  void setOnViewerChannel(std::function<void(std::shared_ptr<SignalChannel>)> onViewerChannel) override;
  // Listens on the fixed port (an ephemeral one when that is taken) and advertises the actual
  // port. Does nothing while already listening.
  void start() override;
  // Ends listening and the advertisement, and every connection still in the handshake.
  // Channels already handed out stay open.
  void stop() override;

  // How long an authenticated viewer may stay silent; for connections accepted from now on.
  void setKeepaliveTiming(WebSocketKeepalive::Timing timing);

  bool isListening() const;
  // The port listened on; 0 when not listening.
  uint16_t port() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> d_;
};

}  // namespace kestrune
