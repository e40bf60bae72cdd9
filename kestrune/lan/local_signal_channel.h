#pragma once
// One viewer's WebSocket connection on the LAN listener. It first proves the pairing secret both
// ways (challenge-response); only then does the session see it, as an ordinary SignalChannel.
//
// Threading: the channel and its socket live on the thread that created them (the session
// thread). events(), send() and close() may be called from any thread; socket work is posted
// to the owner thread.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "kestrune/lan/lan_connection_limits.h"
#include "kestrune/lan/websocket_keepalive.h"
#include "kestrune/session/signal_channel.h"

class QWebSocket;

namespace kestrune {

class HandshakeFailureLog;

class LocalSignalChannel final : public SignalChannel,
                                 public std::enable_shared_from_this<LocalSignalChannel> {
 public:
  // Takes ownership of an open server-side socket (it must have no parent). Create with
  // std::make_shared: the handshake needs weak references to the channel. Messages are capped
  // at the limits' pre-authentication size until "ok", then at the authenticated size; a failed
  // handshake is reported to `failures`.
  LocalSignalChannel(QWebSocket* socket, std::string secret, const LanConnectionLimits& limits,
                     std::shared_ptr<HandshakeFailureLog> failures);
  ~LocalSignalChannel() override;
  LocalSignalChannel(const LocalSignalChannel&) = delete;
  LocalSignalChannel& operator=(const LocalSignalChannel&) = delete;

  std::string label() const override { return "local"; }
  bool isLocal() const override { return true; }
  QCoro::Task<> send(tolvek::SignalMessage message) override;
  // After authentication the stream starts with viewerReady; a later call replaces (and ends)
  // the earlier stream without closing the channel. Dropping the stream closes the channel.
  EventStream<SignalChannelEvent> events() override;
  void close() override;

  // Used by the server, on the owner thread: sends "chal" and starts receiving. `onAuthed` runs
  // once, on the owner thread, right after "ok" was sent. Until then the channel keeps itself
  // alive, because nobody else holds it while the viewer answers.
  void startHandshake(std::function<void()> onAuthed);
  // Before startHandshake(): how long an authenticated viewer may stay silent (see
  // WebSocketKeepalive) before it counts as gone.
  void setKeepaliveTiming(WebSocketKeepalive::Timing timing) { keepaliveTiming_ = timing; }

  bool isAuthenticated() const;

 private:
  using Continuation = EventStream<SignalChannelEvent>::Continuation;

  void onMessage(const QByteArray& payload);
  void handleAuthFrame(const QByteArray& payload);
  void markAuthenticated();
  void watchForSilence();
  void emitGone(std::string reason);
  void failHandshake();
  void sendText(std::string text);
  void endConnection(bool graceful);
  void onDisconnected();
  Continuation newContinuation(EventStream<SignalChannelEvent>* streamOut);

  const std::string secret_;
  const LanConnectionLimits limits_;

  // Owner thread only.
  QWebSocket* const socket_;  // deleted (later) by the destructor
  std::string hostNonce_;
  std::function<void()> onAuthed_;
  std::shared_ptr<LocalSignalChannel> selfWhileHandshaking_;
  std::shared_ptr<HandshakeFailureLog> failures_;  // released once authenticated
  WebSocketKeepalive::Timing keepaliveTiming_;
  std::unique_ptr<WebSocketKeepalive> keepalive_;

  // Shared with callers on other threads.
  mutable std::mutex mutex_;
  std::optional<Continuation> continuation_;
  // Made at authentication when nobody listens yet, so nothing between "ok" and the first
  // events() call is lost; handed out by that call.
  std::optional<EventStream<SignalChannelEvent>> unclaimed_;
  bool authed_ = false;
  bool closed_ = false;
  std::optional<std::string> goneReason_;
};

}  // namespace kestrune
