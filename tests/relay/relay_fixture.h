#pragma once
// Shared by the relay tests: a relay running in-process on a free loopback port, raw HTTP
// exchanges with it, and WebSocket peers that record what the relay sends them.
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <memory>
#include <string>
#include <vector>

#include "relay/relay_server.h"
#include "tolvek/protocol/pairing.h"
#include "tolvek/protocol/signal_message.h"
#include "tolvek/signaling/spin.h"

namespace testsupport {

struct RunningRelay {
  explicit RunningRelay(relay::RelayConfig config = {},
                        std::shared_ptr<tolvek::Clock> clock = tolvek::Clock::system()) {
    config.port = 0;
    server = std::make_unique<relay::RelayServer>(std::move(config), std::move(clock));
    auto bound = server->listen();
    port = bound.ok() ? *bound : 0;
  }
  QUrl roomUrl(const std::string& secret, const char* role) const {
    return QUrl(server->baseUrl() + "/v1/rdp/" +
                QString::fromStdString(tolvek::Pairing::deriveSessionId(secret)) + "/ws?role=" + role);
  }

  std::unique_ptr<relay::RelayServer> server;
  uint16_t port = 0;
};

// Sends `request` as is (from `source`, another loopback address, when given) and returns
// everything the relay answers until it closes; with `headOnly`, only until the answer's head is
// complete (an accepted WebSocket opening stays open).
inline QByteArray rawExchange(uint16_t port, const QByteArray& request, const QHostAddress& source = {},
                              bool headOnly = false) {
  QTcpSocket socket;
  QByteArray answer;
  QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
  if (!source.isNull()) socket.bind(source);
  socket.connectToHost(QHostAddress::LocalHost, port);
  socket.write(request);
  spinUntil([&] {
    return (headOnly && answer.contains("\r\n\r\n")) || socket.state() == QAbstractSocket::UnconnectedState;
  });
  answer += socket.readAll();
  return answer;
}

inline int statusOf(const QByteArray& answer) {
  const QList<QByteArray> parts = answer.left(answer.indexOf("\r\n")).split(' ');
  return parts.size() >= 2 ? parts[1].toInt() : -1;
}

inline QByteArray bodyOf(const QByteArray& answer) { return answer.mid(answer.indexOf("\r\n\r\n") + 4); }

// One WebSocket peer of a room; records text and binary messages in arrival order.
struct RoomPeer {
  enum class Auth { header, subprotocol };

  RoomPeer(const QUrl& url, const std::string& secret, Auth auth = Auth::header) {
    QObject::connect(&socket, &QWebSocket::connected, [this] { connected = true; });
    QObject::connect(&socket, &QWebSocket::disconnected, [this] {
      disconnected = true;
      closeCode = int(socket.closeCode());
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived,
                     [this](const QString& t) { texts.push_back(t); });
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived,
                     [this](const QByteArray& b) { binaries.push_back(b); });
    if (auth == Auth::header) {
      QNetworkRequest request(url);
      request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(secret));
      socket.open(request);
    } else {
      QWebSocketHandshakeOptions options;
      options.setSubprotocols({"orvane-bearer", QString::fromStdString(secret)});
      socket.open(url, options);
    }
  }

  bool waitOpen() {
    return spinUntil([this] { return connected || disconnected; }) && connected;
  }
  bool waitTexts(size_t n) {
    return spinUntil([this, n] { return texts.size() >= n; });
  }

  QWebSocket socket;
  bool connected = false;
  bool disconnected = false;
  int closeCode = -1;
  std::vector<QString> texts;
  std::vector<QByteArray> binaries;
};

inline QString wire(const tolvek::SignalMessage& m) {
  return QString::fromStdString(tolvek::encodeSignalMessage(m));
}

}  // namespace testsupport
