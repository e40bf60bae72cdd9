#pragma once
// The host's own WebSocket listener for viewers on the local network, advertised by DNS-SD.
// Every connection runs the challenge-response handshake; only authenticated channels reach
// the callback given to start().
//
// Threading: create, start, stop and destroy it on one thread with a Qt event loop (the
// session thread). The callback and the channels live on that thread as well.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrune {

class LocalSignalChannel;

class LocalSignalingServer {
 public:
  using ViewerChannelHandler = std::function<void(std::shared_ptr<LocalSignalChannel>)>;

  static constexpr std::string_view serviceType = "_orvane._tcp";
  // "Orvane-" + the first 8 characters of the session id.
  static std::string serviceName(std::string_view sessionId);

  // `sessionId` goes into the advertisement; `secret` only ever into the proofs.
  LocalSignalingServer(std::string sessionId, std::string secret);
  ~LocalSignalingServer();
  LocalSignalingServer(const LocalSignalingServer&) = delete;
  LocalSignalingServer& operator=(const LocalSignalingServer&) = delete;

  // Listens on the fixed port (an ephemeral one when that is taken) and advertises the actual
  // port. Does nothing while already listening. `onViewerChannel` runs once per authenticated
  // connection; the receiver owns the channel from then on.
  void start(ViewerChannelHandler onViewerChannel);
  // Ends listening and the advertisement. Channels already handed out stay open.
  void stop();

  bool isListening() const;
  // The port listened on; 0 when not listening.
  uint16_t port() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> d_;
};

}  // namespace kestrune
