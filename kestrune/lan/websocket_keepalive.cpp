/*
 * Pings a connected socket every pingInterval and calls onSilent once when no frame or pong has
 * arrived for the deadline; the timer stops at that call, or as soon as the socket is no longer
 * connected.
 */
#include "kestrune/lan/websocket_keepalive.h"

#include <QWebSocket>
#include <utility>

namespace kestrune {

WebSocketKeepalive::WebSocketKeepalive(QWebSocket* socket, Timing timing, std::function<void()> onSilent)
    : socket_(socket), timing_(timing), onSilent_(std::move(onSilent)) {
  sinceHeard_.start();
  // Frames rather than whole messages: a large message still arriving is a sign of life.
  auto heard = [this] { sinceHeard_.restart(); };
  connections_[0] = QObject::connect(socket_, &QWebSocket::textFrameReceived, socket_, heard);
  connections_[1] = QObject::connect(socket_, &QWebSocket::binaryFrameReceived, socket_, heard);
  connections_[2] = QObject::connect(socket_, &QWebSocket::pong, socket_, heard);
  timer_.setInterval(timing_.pingInterval);
  QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
  timer_.start();
}

WebSocketKeepalive::~WebSocketKeepalive() {
  // Only the socket's three signals need disconnecting; the timer's connection ends with the
  // member timer.
  for (const QMetaObject::Connection& c : connections_) QObject::disconnect(c);
}

void WebSocketKeepalive::tick() {
  // A closed socket reports its own end.
  if (socket_->state() != QAbstractSocket::ConnectedState) {
    timer_.stop();
    return;
  }
  if (std::chrono::milliseconds(sinceHeard_.elapsed()) >= timing_.deadline) {
    timer_.stop();
    // exchange clears onSilent_ before the call, so the callback runs at most once.
    if (auto onSilent = std::exchange(onSilent_, nullptr)) onSilent();
    return;
  }
  socket_->ping();
}

}  // namespace kestrune
