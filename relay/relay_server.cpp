/*
 * Serves HTTP on one TCP or TLS listener and routes each request by its path. WebSocket upgrades
 * are handed to a room, and credential POSTs (with their CORS preflights) get a JSON answer. A
 * connection is buffered until its head and body are whole, then checked in turn for shape,
 * method, bearer secret and per-source rate. It is then either answered and closed through
 * refuse/respond or handed to the WebSocket server, with admissions_ carrying session and role
 * across the upgrade. Joined sockets live in peers_, are pinged on one timer and are closed by a
 * watchdog when silent.
 */
#include "relay/relay_server.h"

#include <QDateTime>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include "relay/bearer_auth.h"
#include "relay/http_request_head.h"
#include "relay/turn_credentials.h"
#include "tolvek/log/tvk_log.h"

namespace relay {

namespace {

const QLoggingCategory& log() { return tolvek::TVKLog::logger("relay"); }

// Dynamic property set once a socket has been answered or handed to the WebSocket server.
// readRequest and the request timeout both check it, so a routed socket is neither parsed again
// nor aborted.
const char* kRoutedProperty = "orvaneRelayRouted";

// Status line text for the codes this file sends; any other code reads "Error".
QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

QString peerKey(const QHostAddress& address, quint16 port) {
  return address.toString() + QLatin1Char('|') + QString::number(port);
}

// Splits "/v1/rdp/<session id>/<endpoint>"; false for any other shape.
bool splitRoomPath(std::string_view path, std::string_view& sessionId, std::string_view& endpoint) {
  // Example: "/v1/rdp/abc/ws" gives id "abc" and endpoint "ws". "/v1/rdp/abc" fails for lack of a
  // second slash, and "/v1/rdp/abc/ws/x" fails on the extra one. An empty id or endpoint still
  // passes here; route checks the id form.
  constexpr std::string_view prefix = "/v1/rdp/";
  if (path.substr(0, prefix.size()) != prefix) return false;
  path.remove_prefix(prefix.size());
  const size_t slash = path.find('/');
  if (slash == std::string_view::npos) return false;
  sessionId = path.substr(0, slash);
  endpoint = path.substr(slash + 1);
  return endpoint.find('/') == std::string_view::npos;
}

// The one "role" parameter of the query, when there is exactly one.
std::optional<std::string_view> roleParameter(std::string_view query) {
  std::optional<std::string_view> role;
  // Walks pairs split on '&', compared without percent-decoding. A second role= returns nullopt,
  // so "role=host&role=viewer" is rejected rather than resolved either way.
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.substr(0, 5) == "role=") {
      if (role) return std::nullopt;
      role = pair.substr(5);
    }
  }
  return role;
}

// Every header a preflight names is Authorization (or it names none).
bool onlyAuthorizationRequested(const std::vector<std::string_view>& values) {
  // Values may be comma lists and the header may repeat; empty items, as in "Authorization,", are
  // skipped. Example: "authorization, content-type" returns false.
  for (std::string_view value : values) {
    const QString text = QString::fromLatin1(value.data(), qsizetype(value.size()));
    for (const QString& part : text.split(QLatin1Char(','))) {
      const QString name = part.trimmed();
      if (!name.isEmpty() && name.compare(QLatin1String("authorization"), Qt::CaseInsensitive) != 0)
        return false;
    }
  }
  return true;
}

// The credentials request proper: its answers, errors included, are readable by a page on any
// origin, which holds the bearer secret itself (no cookies are involved).
bool isCredentialsPost(const HttpRequestHead& head) {
  // refuse uses this to decide whether a refusal carries the any-origin header.
  std::string_view sessionId, endpoint;
  return head.method == "POST" && splitRoomPath(head.path(), sessionId, endpoint) &&
         endpoint == "turn-credentials";
}

constexpr const char* kAnyOrigin = "Access-Control-Allow-Origin: *\r\n";

// Case-insensitive match of one comma-separated token, used for Upgrade. Example: "h2c, WebSocket"
// contains "websocket".
bool containsTokenIgnoringCase(const std::vector<std::string_view>& values, const QString& token) {
  for (std::string_view value : values) {
    const QString text = QString::fromLatin1(value.data(), qsizetype(value.size()));
    for (const QString& part : text.split(QLatin1Char(','))) {
      if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
    }
  }
  return false;
}

}  // namespace

// The limiters read their rates from config_, which is initialised first because it is declared
// first. The WebSocket server runs non-secure because TLS, when configured, already wraps the
// socket it receives. It offers the bearer subprotocol so a client carrying its secret in
// Sec-WebSocket-Protocol can finish the handshake.
RelayServer::RelayServer(RelayConfig config, std::shared_ptr<tolvek::Clock> clock, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      clock_(std::move(clock)),
      newRooms_(config_.roomsPerMinute),
      credentialRequests_(config_.credentialsPerMinute) {
  webSockets_ = new QWebSocketServer(QStringLiteral("orvane-relay"), QWebSocketServer::NonSecureMode, this);
  webSockets_->setSupportedSubprotocols(
      {QString::fromLatin1(BearerAuth::subprotocol.data(), qsizetype(BearerAuth::subprotocol.size()))});
  connect(webSockets_, &QWebSocketServer::newConnection, this, &RelayServer::acceptWebSockets);
}

RelayServer::~RelayServer() {
  // Children die after our members: stop their signals from reaching us first.
  for (QObject* child : children()) child->disconnect(this);
}

// Fails before binding when the certificate chain is empty or the key cannot be read. The key is
// tried as RSA, then EC. No client certificate is asked for; requests prove themselves with the
// bearer secret instead. The TLS handshake gets the same 10 s as a request head.
tolvek::Result<uint16_t> RelayServer::listen() {
  using R = tolvek::Result<uint16_t>;
  if (config_.tls()) {
    const auto chain = QSslCertificate::fromPath(config_.tlsCertificateFile, QSsl::Pem);
    if (chain.isEmpty())
      return R::failure("no PEM certificate in " + config_.tlsCertificateFile.toStdString());
    QFile keyFile(config_.tlsKeyFile);
    if (!keyFile.open(QIODevice::ReadOnly))
      return R::failure("cannot read " + config_.tlsKeyFile.toStdString());
    const QByteArray pem = keyFile.readAll();
    QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull()) key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull()) return R::failure("no RSA or EC private key in " + config_.tlsKeyFile.toStdString());
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto server = std::make_unique<QSslServer>();
    server->setSslConfiguration(tls);
    server->setHandshakeTimeout(int(std::chrono::milliseconds(requestTimeout).count()));
    server_ = std::move(server);
  } else {
    server_ = std::make_unique<QTcpServer>();
  }
  connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &RelayServer::acceptConnections);
  if (!server_->listen(config_.listenAddress, config_.portOrDefault())) {
    return R::failure("cannot listen on " + config_.listenAddress.toString().toStdString() + ":" +
                      std::to_string(config_.portOrDefault()) + ": " + server_->errorString().toStdString());
  }
  // Timers start only after a successful bind. A 30 s ping against a 90 s read timeout leaves a
  // peer about three missed pongs, and the watchdog checks every 5 s.
  pingTimer_ = clock_->start(pingInterval, true, [this] { pingPeers(); });
  watchdogTimer_ = clock_->start(watchdogPeriod, true, [this] { checkPeers(); });
  // The actual port, which differs from the configured one when port 0 asked for a free one.
  return uint16_t(server_->serverPort());
}

QString RelayServer::baseUrl() const {
  QString host = config_.listenAddress.toString();
  if (config_.listenAddress.protocol() == QAbstractSocket::IPv6Protocol) host = '[' + host + ']';
  const quint16 port = server_ ? server_->serverPort() : config_.portOrDefault();
  return QString("%1://%2:%3").arg(config_.tls() ? "wss" : "ws", host).arg(port);
}

// Each socket is parented to the server and deletes itself once disconnected.
void RelayServer::acceptConnections() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A client that never finishes its request head does not keep the socket.
    QTimer::singleShot(requestTimeout, socket, [socket] {
      if (!socket->property(kRoutedProperty).toBool()) socket->abort();
    });
    // Bytes already buffered before readyRead was connected raise no new signal, so they are
    // handled at once.
    if (socket->bytesAvailable() > 0) readRequest(socket);
  }
}

// Runs on every readyRead. It peeks instead of reading, so the whole request is parsed again as
// more bytes arrive, and the bytes stay in the socket for QWebSocketServer. At most head limit
// plus body limit bytes are ever looked at.
void RelayServer::readRequest(QTcpSocket* socket) {
  if (socket->property(kRoutedProperty).toBool()) return;
  const QByteArray bytes = socket->peek(qint64(maxHeadBytes + maxBodyBytes));
  HttpRequestHead head;
  const auto parsed =
      HttpRequestHead::parse(std::string_view(bytes.constData(), size_t(bytes.size())), maxHeadBytes, head);
  switch (parsed.status) {
    case HttpRequestHead::Status::incomplete:
      return;
    case HttpRequestHead::Status::tooLarge:
      return refuse(socket, nullptr, 431, "the request head is larger than 16 KiB");
    case HttpRequestHead::Status::malformed:
      return refuse(socket, nullptr, 400, QByteArray::fromStdString(parsed.error));
    case HttpRequestHead::Status::complete:
      break;
  }

  const auto lengths = head.values("content-length");
  // Any Transfer-Encoding is refused, so only Content-Length decides where the body ends.
  if (!head.values("transfer-encoding").empty()) {
    return refuse(socket, &head, 400, "chunked request bodies are not accepted");
  }
  size_t bodyLength = 0;
  if (lengths.size() > 1) return refuse(socket, &head, 400, "more than one Content-Length");
  if (lengths.size() == 1) {
    bool ok = false;
    const qulonglong n =
        QByteArray(lengths.front().data(), qsizetype(lengths.front().size())).toULongLong(&ok);
    // Non-numeric text such as "12a" fails toULongLong and gives 400.
    if (!ok) return refuse(socket, &head, 400, "bad Content-Length");
    // Example: Content-Length 5000 exceeds 4096 and gets 413 without waiting for the body.
    if (n > maxBodyBytes) return refuse(socket, &head, 413, "the request body is larger than 4 KiB");
    bodyLength = size_t(n);
  }
  if (size_t(bytes.size()) < head.length + bodyLength) return;  // wait for the rest of the body
  route(socket, head);
}

// The order is fixed: path shape, id form, preflight, credential rate, method, upgrade and role,
// bearer secret, then room rate. The credential limiter runs before the method and secret checks,
// so wrong or unauthenticated POSTs spend tokens too, while preflights do not.
void RelayServer::route(QTcpSocket* socket, const HttpRequestHead& head) {
  std::string_view sessionId, endpoint;
  if (!splitRoomPath(head.path(), sessionId, endpoint) ||
      (endpoint != "ws" && endpoint != "turn-credentials")) {
    return refuse(socket, &head, 404,
                  "no such endpoint; the relay serves /v1/rdp/<session id>/ws and "
                  "/v1/rdp/<session id>/turn-credentials");
  }
  if (!BearerAuth::isSessionId(sessionId)) {
    return refuse(socket, &head, 404, "the session id must be 32 lower-case hexadecimal characters");
  }
  const bool webSocket = endpoint == "ws";

  // OPTIONS is answered only on the credentials endpoint; on ws it reaches the 405 for anything
  // but GET.
  if (!webSocket && head.method == "OPTIONS") return answerPreflight(socket, head);
  // Every credentials request counts, answered or not.
  if (!webSocket && !credentialRequests_.allow(socket->peerAddress(), clock_->now())) {
    return refuseTooMany(socket, head, credentialRequests_, "too many credential requests from this address");
  }
  if (webSocket && head.method != "GET")
    return refuse(socket, &head, 405, "use GET with a WebSocket upgrade", "Allow: GET\r\n");
  if (!webSocket && head.method != "POST")
    return refuse(socket, &head, 405, "use POST", "Allow: POST, OPTIONS\r\n");

  std::optional<Room::Role> role;
  if (webSocket) {
    if (!containsTokenIgnoringCase(head.values("upgrade"), QStringLiteral("websocket"))) {
      return refuse(socket, &head, 400, "expected a WebSocket upgrade");
    }
    const auto param = roleParameter(head.query());
    if (param == "host") role = Room::Role::host;
    if (param == "viewer") role = Room::Role::viewer;
    if (!role) return refuse(socket, &head, 400, "the query needs exactly one role=host or role=viewer");
  }

  // At most one Authorization header. Only when there is none may a WebSocket carry the secret as
  // a subprotocol; a present but unusable Authorization gives no fallback.
  const auto authorization = head.values("authorization");
  if (authorization.size() > 1) return refuse(socket, &head, 400, "more than one Authorization header");
  std::optional<std::string> secret = BearerAuth::fromAuthorization(authorization);
  if (authorization.empty() && webSocket)
    secret = BearerAuth::fromSubprotocols(head.values("sec-websocket-protocol"));
  // matches ties the secret to this session id, so a secret opens only its own room.
  if (!secret || !BearerAuth::matches(*secret, sessionId)) {
    return refuse(socket, &head, 401, "the bearer secret does not open this session",
                  "WWW-Authenticate: Bearer\r\n");
  }

  if (webSocket) {
    // Joining a room someone is in is free; opening one is what a stranger would repeat.
    const auto room = rooms_.find(std::string(sessionId));
    // A room entry with no one seated is charged like a missing one.
    if ((room == rooms_.end() || room->second.empty()) &&
        !newRooms_.allow(socket->peerAddress(), clock_->now()))
      return refuseTooMany(socket, head, newRooms_, "too many new rooms from this address");
    // Session and role wait in admissions_ until the upgrade; admitWebSocket fills in the socket.
    return admitWebSocket(socket, Admission{std::string(sessionId), *role, nullptr});
  }
  answerTurnCredentials(socket, head, std::string(sessionId));
}

void RelayServer::admitWebSocket(QTcpSocket* socket, Admission admission) {
  // Marking the socket routed and dropping its readyRead handler leaves the unread request to
  // QWebSocketServer, which performs the handshake from it.
  socket->setProperty(kRoutedProperty, true);
  socket->disconnect(this);
  // An upgrade that failed (bad key or version) leaves an admission whose socket is gone.
  admissions_.removeIf([](const auto& entry) { return entry.value().socket.isNull(); });
  admission.socket = socket;
  // A second admission from the same address and port replaces the first.
  admissions_.insert(peerKey(socket->peerAddress(), socket->peerPort()), std::move(admission));
  webSockets_->handleConnection(socket);
}

void RelayServer::answerPreflight(QTcpSocket* socket, const HttpRequestHead& head) {
  // A page on any origin may ask for credentials with its bearer secret, and for nothing else:
  // POST with the Authorization header. Any wider preflight is refused without CORS headers.
  const auto methods = head.values("access-control-request-method");
  // Exactly one request-method header equal to "POST". A missing or repeated one fails, and so
  // does "post", since the comparison is byte for byte.
  const bool post = methods.size() == 1 && methods.front() == "POST";
  if (!post || !onlyAuthorizationRequested(head.values("access-control-request-headers"))) {
    return refuse(socket, &head, 403,
                  "the credentials endpoint allows POST with an Authorization header only");
  }
  socket->setProperty(kRoutedProperty, true);
  socket->readAll();
  // A 204 carries no body. Max-Age 600 lets a browser reuse this preflight for ten minutes.
  respond(socket, 204, {},
          "Access-Control-Allow-Origin: *\r\n"
          "Access-Control-Allow-Methods: POST\r\n"
          "Access-Control-Allow-Headers: Authorization\r\n"
          "Access-Control-Max-Age: 600\r\n");
}

void RelayServer::answerTurnCredentials(QTcpSocket* socket, const HttpRequestHead& head,
                                        const std::string& sessionId) {
  // Marked routed before answering so the request timeout no longer aborts the socket.
  socket->setProperty(kRoutedProperty, true);
  socket->readAll();
  if (!config_.turn.enabled()) return refuse(socket, &head, 503, "TURN is not configured on this relay");
  // Otherwise any string would be a bearer for its own room, and coturn an open relay.
  const auto room = rooms_.find(sessionId);
  if (room == rooms_.end() || !room->second.hasHost()) {
    return refuse(socket, &head, 403, "credentials are issued only while the host is in the room");
  }
  // Issued against wall-clock seconds from QDateTime rather than clock_.
  const auto response = TurnCredentials::issue(config_.turn, sessionId, QDateTime::currentSecsSinceEpoch());
  // The any-origin header lets the posting page, on whatever origin, read the JSON.
  respond(socket, 200, QByteArray::fromStdString(tolvek::encodeIceServersResponse(response)), kAnyOrigin,
          "application/json");
}

// Every answer ends the connection: Connection: close is sent, and disconnectFromHost after the
// write lets Qt flush pending bytes before closing. A 204 omits Content-Type, Content-Length and
// body. Each extraHeaders line must end in CRLF, as every caller here passes it.
void RelayServer::respond(QTcpSocket* socket, int status, const QByteArray& body,
                          const QByteArray& extraHeaders, const QByteArray& contentType) {
  socket->setProperty(kRoutedProperty, true);
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
  if (status != 204) {
    out += "Content-Type: " + contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  }
  out +=
      "Cache-Control: no-store\r\n"
      "Connection: close\r\n";
  out += extraHeaders;
  out += "\r\n";
  if (status != 204) out += body;
  socket->write(out);
  socket->disconnectFromHost();
}

// Logs the method and at most 120 characters of the path, never header values. The body reads like
// "401 Unauthorized: the bearer secret does not open this session". Only refusals of a credentials
// POST get the any-origin header, so a page can read why its request failed.
void RelayServer::refuse(QTcpSocket* socket, const HttpRequestHead* head, int status, const QByteArray& why,
                         const QByteArray& extraHeaders) {
  if (head) {
    qCInfo(log(), "relay: %d for %s %s", status, head->method.c_str(),
           std::string(head->path().substr(0, 120)).c_str());
  } else {
    qCInfo(log(), "relay: %d for an unreadable request", status);
  }
  socket->setProperty(kRoutedProperty, true);
  socket->readAll();
  const QByteArray cors = head && isCredentialsPost(*head) ? kAnyOrigin : "";
  respond(socket, status, QByteArray::number(status) + ' ' + reasonPhrase(status) + ": " + why + '\n',
          cors + extraHeaders);
}

// Example: at 30 per minute with an empty bucket one token takes 2 s, so "Retry-After: 2" is sent.
void RelayServer::refuseTooMany(QTcpSocket* socket, const HttpRequestHead& head, const SourceRateLimit& limit,
                                const QByteArray& what) {
  const int seconds = limit.retryAfterSeconds(socket->peerAddress(), clock_->now());
  refuse(socket, &head, 429, what, "Retry-After: " + QByteArray::number(seconds) + "\r\n");
}

void RelayServer::acceptWebSockets() {
  // A WebSocket whose address and port have no admission did not pass route, and is closed with a
  // policy-violation code.
  while (QWebSocket* socket = webSockets_->nextPendingConnection()) {
    const auto it = admissions_.find(peerKey(socket->peerAddress(), socket->peerPort()));
    if (it == admissions_.end()) {
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
      socket->deleteLater();
      continue;
    }
    // Copied before erasing because the entry's value goes with it.
    const Admission admission = it.value();
    admissions_.erase(it);

    socket->setParent(this);
    // Messages and frames over 1 MiB are refused by QWebSocket itself.
    socket->setMaxAllowedIncomingMessageSize(quint64(maxMessageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(maxMessageBytes));
    // lastActivity starts now, so the watchdog allows a full readTimeout before the first pong.
    peers_[socket] = Peer{admission.sessionId, admission.role, clock_->now()};
    Room& room = rooms_[admission.sessionId];
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
      touch(socket);
      // The peer is looked up per message, so nothing is forwarded once dropPeer has removed it.
      if (auto p = peers_.find(socket); p != peers_.end())
        rooms_[p->second.sessionId].forwardText(socket, text);
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray& data) {
      touch(socket);
      if (auto p = peers_.find(socket); p != peers_.end())
        rooms_[p->second.sessionId].forwardBinary(socket, data);
    });
    connect(socket, &QWebSocket::pong, this, [this, socket] { touch(socket); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { dropPeer(socket); });

    qCInfo(log(), "relay: %s joined %s", Room::roleName(admission.role), admission.sessionId.c_str());
    if (QWebSocket* replaced = room.join(admission.role, socket)) {
      // A client that reconnects quickly can arrive before its old connection has gone.
      qCInfo(log(), "relay: %s replaced by a newer connection in %s", Room::roleName(admission.role),
             admission.sessionId.c_str());
      // Removed from peers_ and disconnected first, so its late messages are not forwarded, its
      // close is not logged as a departure, and the watchdog no longer sees it. Code 4000 lies in
      // the range RFC 6455 leaves to applications.
      peers_.erase(replaced);
      replaced->disconnect(this);
      replaced->close(QWebSocketProtocol::CloseCode(4000), QStringLiteral("replaced by a newer connection"));
      replaced->deleteLater();
    }
  }
}

// A socket missing from peers_ is ignored, so a second call for the same socket does nothing.
// Erasing an emptied room makes the next join there count against newRooms_.
void RelayServer::dropPeer(QWebSocket* socket) {
  const auto it = peers_.find(socket);
  if (it == peers_.end()) return;
  const Peer peer = it->second;
  peers_.erase(it);
  socket->disconnect(this);
  qCInfo(log(), "relay: %s left %s", Room::roleName(peer.role), peer.sessionId.c_str());
  if (auto room = rooms_.find(peer.sessionId); room != rooms_.end()) {
    room->second.leave(socket);
    if (room->second.empty()) rooms_.erase(room);
  }
  socket->deleteLater();
}

void RelayServer::touch(QWebSocket* socket) {
  // Any text or binary message and any pong counts as activity.
  if (auto it = peers_.find(socket); it != peers_.end()) it->second.lastActivity = clock_->now();
}

void RelayServer::pingPeers() {
  // Each answering pong reaches touch through the pong connection made in acceptWebSockets.
  for (auto& [socket, peer] : peers_) socket->ping();
}

void RelayServer::checkPeers() {
  const auto now = clock_->now();
  // Sockets are collected first because dropPeer erases from peers_ and would break the loop.
  // Example: last activity 91 s ago exceeds 90 s and the socket is closed as going away.
  std::vector<QWebSocket*> silent;
  for (auto& [socket, peer] : peers_) {
    if (now - peer.lastActivity > readTimeout) silent.push_back(socket);
  }
  for (QWebSocket* socket : silent) {
    socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("read timeout"));
    dropPeer(socket);
  }
}

}  // namespace relay
