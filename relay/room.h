#pragma once
// One relay room: at most one host and one viewer of a session, the presence notices between
// them, and forwarding of every other message unchanged. The room does not own the sockets.
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWebSocket>
#include <string>

namespace relay {

class Room {
 public:
  enum class Role { host, viewer };
  static const char* roleName(Role role);

  // Seats `socket` in `role`. A socket already in that seat is returned (the caller closes it);
  // its peer sees "peer-left" for it first. A newcomer that finds the other seat taken and
  // the other peer both learn "peer-joined" with each other's role; a newcomer alone gets
  // "waiting".
  QWebSocket* join(Role role, QWebSocket* socket);
  // Frees the seat of `socket` (if it holds one); the remaining peer gets "peer-left" and then
  // "waiting".
  void leave(QWebSocket* socket);
  // Delivers a message from `from` to the other seat, byte for byte; dropped when nobody is there.
  void forwardText(QWebSocket* from, const QString& text);
  void forwardBinary(QWebSocket* from, const QByteArray& data);

  bool empty() const { return !host_ && !viewer_; }
  bool hasHost() const { return !host_.isNull(); }

 private:
  QPointer<QWebSocket>& seat(Role role) { return role == Role::host ? host_ : viewer_; }
  QWebSocket* other(QWebSocket* socket) const;

  QPointer<QWebSocket> host_;
  QPointer<QWebSocket> viewer_;
};

}  // namespace relay
