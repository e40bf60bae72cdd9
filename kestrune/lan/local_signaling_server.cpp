#include "kestrune/lan/local_signaling_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QHostAddress>
#include <QLoggingCategory>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <map>
#include <optional>

#include "kestrune/lan/dns_sd_advertiser.h"
#include "kestrune/lan/handshake_failure_log.h"
#include "kestrune/lan/local_signal_channel.h"
#include "kestrune/lan/pending_handshakes.h"
#include "tolvek/log/file_log.h"
#include "tolvek/log/tvk_log.h"
#include "tolvek/protocol/local_net.h"

namespace kestrune {

namespace {

struct DeleteLater {
  // The listener may be mid-signal when stop() runs.
  void operator()(QObject* o) const { o->deleteLater(); }
};
template <class T>
using LaterPtr = std::unique_ptr<T, DeleteLater>;

// The key of a source address: an IPv4 client of the dual-stack listener shows up as an
// IPv4-mapped IPv6 address, which is the same client.
std::string sourceKey(const QHostAddress& address) {
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  return (isV4 ? QHostAddress(v4) : address).toString().toStdString();
}

}  // namespace

struct LocalSignalingServer::Impl : std::enable_shared_from_this<Impl> {
  Impl(std::string id, std::string key, LanConnectionLimits l)
      : sessionId(std::move(id)),
        secret(std::move(key)),
        limits(l),
        pending(l.pendingPerAddress, l.pendingOverall),
        failures(std::make_shared<HandshakeFailureLog>(log, l.failureLinesPerPeriod, l.failureLogPeriod)) {}

  std::string sidPrefix() const { return sessionId.substr(0, 8); }

  // A connection that has not proved the secret yet, from TCP accept to "ok".
  struct Handshaking {
    QPointer<QTcpSocket> tcp;  // also the WebSocket's transport after the upgrade
    QPointer<QTimer> deadline;
    QHostAddress peer;
    quint16 peerPort = 0;
  };

  void acceptTcp() {
    if (!tcpListener) return;
    while (QTcpSocket* tcp = tcpListener->nextPendingConnection()) admit(tcp);
  }

  void admit(QTcpSocket* tcp) {
    const PendingHandshakes::Admission admission = pending.admit(sourceKey(tcp->peerAddress()));
    if (admission.evicted) {
      failures->report(HandshakeFailureLog::Failure::tooManyPending);
      end(*admission.evicted);
    }
    if (!admission.id) {
      failures->report(HandshakeFailureLog::Failure::tooManyFromAddress);
      tcp->abort();
      tcp->deleteLater();
      return;
    }
    const uint64_t id = *admission.id;
    auto* deadline = new QTimer(tcp);
    deadline->setSingleShot(true);
    handshaking[id] = {tcp, deadline, tcp->peerAddress(), tcp->peerPort()};

    std::weak_ptr<Impl> weak = weak_from_this();
    QObject::connect(deadline, &QTimer::timeout, tcp, [weak, id] {
      if (auto d = weak.lock()) {
        d->failures->report(HandshakeFailureLog::Failure::noAnswerInTime);
        d->end(id);
      }
    });
    // Whatever ends the connection (the viewer, a failed upgrade or handshake) frees its slot.
    QObject::connect(tcp, &QAbstractSocket::disconnected, tcp, [weak, id] {
      if (auto d = weak.lock()) d->forget(id);
    });
    QObject::connect(tcp, &QObject::destroyed, [weak, id] {
      if (auto d = weak.lock()) d->forget(id);
    });
    deadline->start(limits.handshakeDeadline);
    upgrader->handleConnection(tcp);
  }

  // The WebSocket upgrade is done: the handshake proper starts with "chal".
  void acceptUpgraded() {
    if (!upgrader) return;
    while (QWebSocket* socket = upgrader->nextPendingConnection()) {
      // Accepted connections outlive the listener: stop() leaves them to their owner.
      socket->setParent(nullptr);
      const std::optional<uint64_t> id = handshakeOf(*socket);
      if (!id) {
        // Its time ran out, or it made room for a newer one, while the upgrade was answered.
        socket->abort();
        socket->deleteLater();
        continue;
      }
      auto channel = std::make_shared<LocalSignalChannel>(socket, secret, limits, failures);
      channel->setKeepaliveTiming(keepalive);
      channel->startHandshake([weak = weak_from_this(), weakChannel = std::weak_ptr(channel), id = *id] {
        auto self = weak.lock();
        auto authed = weakChannel.lock();
        if (!self || !authed) return;
        self->forget(id);
        qCInfo(self->log, "local viewer authenticated (challenge-response)");
        tolvek::FileLog::shared().log("local", "近接 viewer 接続 + 相互認証OK");
        if (self->onViewerChannel) self->onViewerChannel(std::move(authed));
      });
      if (auto h = handshaking.find(*id); h != handshaking.end() && h->second.deadline) {
        h->second.deadline->start(limits.handshakeDeadline);  // counted from the challenge
      }
    }
  }

  std::optional<uint64_t> handshakeOf(const QWebSocket& socket) const {
    for (const auto& [id, h] : handshaking) {
      if (h.peerPort == socket.peerPort() && h.peer.isEqual(socket.peerAddress())) return id;
    }
    return std::nullopt;
  }

  // Drops the connection's entry; the connection itself goes on (it authenticated or ended).
  void forget(uint64_t id) {
    pending.remove(id);
    auto h = handshaking.find(id);
    if (h == handshaking.end()) return;
    if (h->second.deadline) {
      h->second.deadline->stop();
      h->second.deadline->deleteLater();
    }
    handshaking.erase(h);
  }

  // Closes a connection still in the handshake, without a word to the peer.
  void end(uint64_t id) {
    auto h = handshaking.find(id);
    QPointer<QTcpSocket> tcp = h != handshaking.end() ? h->second.tcp : nullptr;
    forget(id);
    if (tcp) tcp->abort();
  }

  void endAllHandshakes() {
    while (!handshaking.empty()) end(handshaking.begin()->first);
  }

  const QLoggingCategory& log = tolvek::TVKLog::logger("local-signaling");
  const std::string sessionId;
  const std::string secret;
  const LanConnectionLimits limits;
  PendingHandshakes pending;
  std::map<uint64_t, Handshaking> handshaking;
  const std::shared_ptr<HandshakeFailureLog> failures;
  std::function<void(std::shared_ptr<SignalChannel>)> onViewerChannel;
  WebSocketKeepalive::Timing keepalive;
  LaterPtr<QTcpServer> tcpListener;
  // Answers the HTTP upgrade of the connections tcpListener accepted; listens on nothing itself.
  LaterPtr<QWebSocketServer> upgrader;
  std::unique_ptr<DnsSdAdvertiser> advertiser;
};

std::string LocalSignalingServer::serviceName(std::string_view sessionId) {
  return "Orvane-" + std::string(sessionId.substr(0, 8));
}

LocalSignalingServer::LocalSignalingServer(std::string sessionId, std::string secret,
                                           LanConnectionLimits limits)
    : d_(std::make_shared<Impl>(std::move(sessionId), std::move(secret), limits)) {}

LocalSignalingServer::~LocalSignalingServer() { stop(); }

void LocalSignalingServer::setOnViewerChannel(
    std::function<void(std::shared_ptr<SignalChannel>)> onViewerChannel) {
  d_->onViewerChannel = std::move(onViewerChannel);
}

void LocalSignalingServer::start() {
  if (d_->tcpListener) return;
  const QLoggingCategory& log = d_->log;

  LaterPtr<QTcpServer> listener(new QTcpServer);
  // A burst of connections must not overflow the kernel's accept queue: a real viewer's SYN
  // dropped there waits a second or more before it is sent again.
  listener->setListenBacklogSize(1024);
  if (listener->listen(QHostAddress::Any, tolvek::LocalNet::signalingPort)) {
    qCInfo(log, "local listening on fixed port %hu", listener->serverPort());
  } else if (listener->listen(QHostAddress::Any, 0)) {
    qCInfo(log, "fixed port busy; local listening on ephemeral port (Bonjour only)");
    tolvek::FileLog::shared().log("local", "固定ポート使用中 → ephemeral で listen (Bonjour のみ)");
  } else {
    qCCritical(log, "failed to start local listener: %s", qPrintable(listener->errorString()));
    return;
  }

  {
    // Signaling is a few small messages in a row ("ok", then the offer): Nagle would hold the
    // second until the viewer's delayed ACK of the first. Accepted sockets inherit the option.
    const int on = 1;
    setsockopt(static_cast<int>(listener->socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  d_->advertiser =
      std::make_unique<DnsSdAdvertiser>(DnsSdAdvertiser::Service{.name = serviceName(d_->sessionId),
                                                                 .type = std::string(serviceType),
                                                                 .port = listener->serverPort(),
                                                                 .txt = {{"sid", d_->sessionId}}},
                                        log);

  LaterPtr<QWebSocketServer> upgrader(
      new QWebSocketServer(QStringLiteral("Orvane"), QWebSocketServer::NonSecureMode));
  // Only a backstop: the handshake deadline above ends slow upgrades first.
  upgrader->setHandshakeTimeout(2 * d_->limits.handshakeDeadline);
  std::weak_ptr<Impl> weak = d_;
  QObject::connect(listener.get(), &QTcpServer::newConnection, listener.get(), [weak] {
    if (auto d = weak.lock()) d->acceptTcp();
  });
  QObject::connect(listener.get(), &QTcpServer::acceptError, listener.get(),
                   [weak, server = listener.get()](QAbstractSocket::SocketError) {
                     if (auto d = weak.lock()) {
                       qCCritical(d->log, "listener failed: %s", qPrintable(server->errorString()));
                     }
                   });
  QObject::connect(upgrader.get(), &QWebSocketServer::newConnection, upgrader.get(), [weak] {
    if (auto d = weak.lock()) d->acceptUpgraded();
  });
  d_->tcpListener = std::move(listener);
  d_->upgrader = std::move(upgrader);

  const std::string sid = d_->sidPrefix();
  qCInfo(log, "local signaling listening + Bonjour advertising (sid %s)", sid.c_str());
  tolvek::FileLog::shared().log("local", "Bonjour 広告開始 (_orvane._tcp, sid=" + sid + ")");
}

void LocalSignalingServer::stop() {
  d_->advertiser.reset();
  if (d_->tcpListener) {
    d_->tcpListener->disconnect();
    d_->tcpListener->close();
    d_->tcpListener.reset();
  }
  d_->endAllHandshakes();
  if (d_->upgrader) {
    d_->upgrader->disconnect();
    d_->upgrader.reset();
  }
  d_->failures->endPeriod();
}

void LocalSignalingServer::setKeepaliveTiming(WebSocketKeepalive::Timing timing) { d_->keepalive = timing; }

bool LocalSignalingServer::isListening() const { return d_->tcpListener != nullptr; }

uint16_t LocalSignalingServer::port() const { return d_->tcpListener ? d_->tcpListener->serverPort() : 0; }

}  // namespace kestrune
