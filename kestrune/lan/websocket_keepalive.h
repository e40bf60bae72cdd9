#pragma once
// Notices a LAN viewer that has vanished without closing its socket (a phone that left the
// Wi-Fi): the host sends nothing of its own after the offer, so TCP may not notice for hours.
// While the socket is quiet it sends WebSocket pings, which every viewer answers at the protocol
// level; when nothing at all (no message, no pong) has come for `deadline`, the viewer is gone.
//
// Threading: create and destroy it on the socket's thread.
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <functional>

class QWebSocket;

namespace kestrune {

class WebSocketKeepalive {
 public:
  struct Timing {
    std::chrono::milliseconds pingInterval{10000};
    std::chrono::milliseconds deadline{30000};
  };

  // `onSilent` runs once, on the socket's thread, when the deadline has passed.
  WebSocketKeepalive(QWebSocket* socket, Timing timing, std::function<void()> onSilent);
  ~WebSocketKeepalive();
  WebSocketKeepalive(const WebSocketKeepalive&) = delete;
  WebSocketKeepalive& operator=(const WebSocketKeepalive&) = delete;

 private:
  void tick();

  QWebSocket* const socket_;
  const Timing timing_;
  std::function<void()> onSilent_;
  QTimer timer_;
  QElapsedTimer sinceHeard_;
  QMetaObject::Connection connections_[3];
};

}  // namespace kestrune
