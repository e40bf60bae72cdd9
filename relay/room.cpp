/*
 * Holds one host seat and one viewer seat and announces seat changes as tolvek signal messages. It
 * passes every other message between the two sockets untouched. Seats are QPointers, so a deleted
 * socket reads as an empty seat.
 */
#include "relay/room.h"

#include "tolvek/protocol/signal_message.h"

namespace relay {

namespace {

void notify(QWebSocket* socket, const tolvek::SignalMessage& message) {
  // Seats may be null, and then nothing is sent.
  if (socket) socket->sendTextMessage(QString::fromStdString(tolvek::encodeSignalMessage(message)));
}

}  // namespace

const char* Room::roleName(Role role) { return role == Role::host ? "host" : "viewer"; }

// Example: a host rejoins with a viewer seated. The viewer gets peer-left host, then peer-joined
// host, and the new host gets peer-joined viewer. The old host socket is returned.
QWebSocket* Room::join(Role role, QWebSocket* socket) {
  const Role otherRole = role == Role::host ? Role::viewer : Role::host;
  QWebSocket* replaced = seat(role);
  QWebSocket* peer = seat(otherRole);
  if (replaced) notify(peer, tolvek::signal::PeerLeft{roleName(role)});
  seat(role) = socket;
  if (peer) {
    notify(peer, tolvek::signal::PeerJoined{roleName(role)});
    notify(socket, tolvek::signal::PeerJoined{roleName(otherRole)});
  } else {
    notify(socket, tolvek::signal::Waiting{});
  }
  return replaced;
}

// Null, or a socket holding no seat, changes nothing and sends nothing.
void Room::leave(QWebSocket* socket) {
  Role role;
  if (socket && host_ == socket) {
    role = Role::host;
  } else if (socket && viewer_ == socket) {
    role = Role::viewer;
  } else {
    return;
  }
  QWebSocket* peer = other(socket);
  seat(role) = nullptr;
  if (peer) {
    notify(peer, tolvek::signal::PeerLeft{roleName(role)});
    notify(peer, tolvek::signal::Waiting{});
  }
}

void Room::forwardText(QWebSocket* from, const QString& text) {
  if (QWebSocket* to = other(from)) to->sendTextMessage(text);
}

void Room::forwardBinary(QWebSocket* from, const QByteArray& data) {
  if (QWebSocket* to = other(from)) to->sendBinaryMessage(data);
}

// Null for a socket in neither seat, so a message from it is dropped.
QWebSocket* Room::other(QWebSocket* socket) const {
  if (host_ == socket) return viewer_;
  if (viewer_ == socket) return host_;
  return nullptr;
}

}  // namespace relay
