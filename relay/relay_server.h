#pragma once
// The reference cloud relay: one listening socket serving rooms at
// "/v1/rdp/<session id>/ws?role=host|viewer" (WebSocket) and TURN credentials at
// "POST /v1/rdp/<session id>/turn-credentials". Every request proves its bearer secret against
// the session id in its path; nothing secret is stored or logged.
//
// Threading: lives on the thread that creates it, which needs an event loop.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "relay/relay_config.h"
#include "relay/room.h"
#include "relay/source_rate_limit.h"
#include "tolvek/protocol/result.h"
#include "tolvek/signaling/clock.h"

class QTcpServer;
class QWebSocket;
class QWebSocketServer;

namespace relay {

struct HttpRequestHead;

class RelayServer : public QObject {
  Q_OBJECT

 public:
  static constexpr size_t maxHeadBytes = 16 * 1024;
  static constexpr size_t maxBodyBytes = 4096;
  static constexpr qint64 maxMessageBytes = 1 << 20;
  static constexpr std::chrono::seconds requestTimeout{10};
  static constexpr std::chrono::seconds pingInterval{30};
  static constexpr std::chrono::seconds readTimeout{90};
  static constexpr std::chrono::seconds watchdogPeriod{5};

  explicit RelayServer(RelayConfig config, std::shared_ptr<tolvek::Clock> clock = tolvek::Clock::system(),
                       QObject* parent = nullptr);
  ~RelayServer() override;

  // Loads the TLS material (when configured) and starts listening; returns the bound port.
  tolvek::Result<uint16_t> listen();
  // "ws://127.0.0.1:<port>" or "wss://...": the base URL a pairing payload carries.
  QString baseUrl() const;

 private:
  struct Admission {
    std::string sessionId;
    Room::Role role;
    QPointer<QTcpSocket> socket;
  };
  struct Peer {
    std::string sessionId;
    Room::Role role;
    tolvek::Clock::TimePoint lastActivity;
  };

  void acceptConnections();
  void readRequest(QTcpSocket* socket);
  void route(QTcpSocket* socket, const HttpRequestHead& head);
  void admitWebSocket(QTcpSocket* socket, Admission admission);
  void answerPreflight(QTcpSocket* socket, const HttpRequestHead& head);
  void answerTurnCredentials(QTcpSocket* socket, const HttpRequestHead& head, const std::string& sessionId);
  void respond(QTcpSocket* socket, int status, const QByteArray& body, const QByteArray& extraHeaders = {},
               const QByteArray& contentType = "text/plain; charset=utf-8");
  void refuse(QTcpSocket* socket, const HttpRequestHead* head, int status, const QByteArray& why,
              const QByteArray& extraHeaders = {});
  void refuseTooMany(QTcpSocket* socket, const HttpRequestHead& head, const SourceRateLimit& limit,
                     const QByteArray& what);
  void acceptWebSockets();
  void dropPeer(QWebSocket* socket);
  void touch(QWebSocket* socket);
  void pingPeers();
  void checkPeers();

  RelayConfig config_;
  std::shared_ptr<tolvek::Clock> clock_;
  std::unique_ptr<QTcpServer> server_;
  QWebSocketServer* webSockets_ = nullptr;
  QHash<QString, Admission> admissions_;  // by peer "address|port", between routing and upgrade
  std::map<std::string, Room> rooms_;
  SourceRateLimit newRooms_;
  SourceRateLimit credentialRequests_;
  std::map<QWebSocket*, Peer> peers_;
  std::unique_ptr<tolvek::Clock::Timer> pingTimer_;
  std::unique_ptr<tolvek::Clock::Timer> watchdogTimer_;
};

}  // namespace relay
