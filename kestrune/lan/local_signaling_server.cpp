#include "kestrune/lan/local_signaling_server.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QWebSocket>
#include <QWebSocketServer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "kestrune/lan/dns_sd_advertiser.h"
#include "kestrune/lan/local_signal_channel.h"
#include "tolvek/log/file_log.h"
#include "tolvek/log/tvk_log.h"
#include "tolvek/protocol/local_net.h"

namespace kestrune {

namespace {

struct DeleteLater {
  // The listener may be mid-signal when stop() runs.
  void operator()(QObject* o) const { o->deleteLater(); }
};

// Handshake frames are under 200 bytes and signaling messages a few kilobytes. Without a cap a
// client that never authenticates makes the host buffer up to 2 GiB per message (about 2.6 times
// that in memory while it is decoded).
constexpr quint64 maxIncomingMessageBytes = 1 << 20;

std::unique_ptr<QWebSocketServer, DeleteLater> makeListener() {
  return std::unique_ptr<QWebSocketServer, DeleteLater>(
      new QWebSocketServer(QStringLiteral("Orvane"), QWebSocketServer::NonSecureMode));
}

}  // namespace

struct LocalSignalingServer::Impl : std::enable_shared_from_this<Impl> {
  Impl(std::string id, std::string key) : sessionId(std::move(id)), secret(std::move(key)) {}

  std::string sidPrefix() const { return sessionId.substr(0, 8); }

  void acceptPending() {
    if (!listener) return;
    while (QWebSocket* socket = listener->nextPendingConnection()) {
      // Accepted connections outlive the listener: stop() leaves them to their owner.
      socket->setParent(nullptr);
      socket->setMaxAllowedIncomingFrameSize(maxIncomingMessageBytes);
      socket->setMaxAllowedIncomingMessageSize(maxIncomingMessageBytes);
      auto channel = std::make_shared<LocalSignalChannel>(socket, log, secret);
      channel->startHandshake([weak = weak_from_this(), weakChannel = std::weak_ptr(channel)] {
        auto self = weak.lock();
        auto authed = weakChannel.lock();
        if (!self || !authed) return;
        qCInfo(self->log, "local viewer authenticated (challenge-response)");
        tolvek::FileLog::shared().log("local", "近接 viewer 接続 + 相互認証OK");
        if (self->onViewerChannel) self->onViewerChannel(std::move(authed));
      });
    }
  }

  const QLoggingCategory& log = tolvek::TVKLog::logger("local-signaling");
  const std::string sessionId;
  const std::string secret;
  std::function<void(std::shared_ptr<SignalChannel>)> onViewerChannel;
  std::unique_ptr<QWebSocketServer, DeleteLater> listener;
  std::unique_ptr<DnsSdAdvertiser> advertiser;
};

std::string LocalSignalingServer::serviceName(std::string_view sessionId) {
  return "Orvane-" + std::string(sessionId.substr(0, 8));
}

LocalSignalingServer::LocalSignalingServer(std::string sessionId, std::string secret)
    : d_(std::make_shared<Impl>(std::move(sessionId), std::move(secret))) {}

LocalSignalingServer::~LocalSignalingServer() { stop(); }

void LocalSignalingServer::setOnViewerChannel(
    std::function<void(std::shared_ptr<SignalChannel>)> onViewerChannel) {
  d_->onViewerChannel = std::move(onViewerChannel);
}

void LocalSignalingServer::start() {
  if (d_->listener) return;
  const QLoggingCategory& log = d_->log;

  auto listener = makeListener();
  if (listener->listen(QHostAddress::Any, tolvek::LocalNet::signalingPort)) {
    qCInfo(log, "local listening on fixed port %hu", listener->serverPort());
  } else {
    listener = makeListener();
    if (!listener->listen(QHostAddress::Any, 0)) {
      qCCritical(log, "failed to start local listener: %s", qPrintable(listener->errorString()));
      return;
    }
    qCInfo(log, "fixed port busy; local listening on ephemeral port (Bonjour only)");
    tolvek::FileLog::shared().log("local", "固定ポート使用中 → ephemeral で listen (Bonjour のみ)");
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

  std::weak_ptr<Impl> weak = d_;
  QObject::connect(listener.get(), &QWebSocketServer::newConnection, listener.get(), [weak] {
    if (auto d = weak.lock()) d->acceptPending();
  });
  QObject::connect(listener.get(), &QWebSocketServer::acceptError, listener.get(),
                   [weak, server = listener.get()](QAbstractSocket::SocketError) {
                     if (auto d = weak.lock()) {
                       qCCritical(d->log, "listener failed: %s", qPrintable(server->errorString()));
                     }
                   });
  d_->listener = std::move(listener);

  const std::string sid = d_->sidPrefix();
  qCInfo(log, "local signaling listening + Bonjour advertising (sid %s)", sid.c_str());
  tolvek::FileLog::shared().log("local", "Bonjour 広告開始 (_orvane._tcp, sid=" + sid + ")");
}

void LocalSignalingServer::stop() {
  d_->advertiser.reset();
  if (d_->listener) {
    d_->listener->disconnect();
    d_->listener->close();
    d_->listener.reset();
  }
}

bool LocalSignalingServer::isListening() const { return d_->listener != nullptr; }

uint16_t LocalSignalingServer::port() const { return d_->listener ? d_->listener->serverPort() : 0; }

}  // namespace kestrune
