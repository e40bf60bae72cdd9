/*
 * Drives one relay WebSocket through a fixed life: connect() creates the socket, wires its signals
 * and starts three clock timers, and finish() is the single exit. finish() records the first
 * reason under stateLock_, emits `closed` and calls teardown(), which drops the timers and the
 * socket. send() coroutines that start during the handshake park in OpeningWaiters. They are woken
 * when the socket connects or the client tears down, then re-check the state. touch() and
 * checkWatchdog() share lastActivity_ to detect a silent relay.
 */
#include "tolvek/signaling/signaling_client.h"

#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <coroutine>
#include <utility>
#include <vector>

#include "tolvek/log/tvk_log.h"

namespace tolvek {

namespace {

const QLoggingCategory& log() { return TVKLog::logger("signaling"); }

}  // namespace

// send() calls that arrive while the opening handshake runs wait here. Shared with their
// coroutine frames so that a destroyed client can still wake them (they then see `clientGone`).
struct SignalingClient::OpeningWaiters {
  // Suspended send() frames, resumed once by wakeAll().
  std::vector<std::coroutine_handle<>> handles;
  bool clientGone = false;

  // Resumes from the event loop, never inside the caller's stack (teardown, destructor).
  void wakeAll() {
    // The list is emptied before anything resumes, so a waiter that suspends again lands in a
    // fresh list.
    for (auto h : std::exchange(handles, {})) QTimer::singleShot(0, [h] { h.resume(); });
  }

  struct Awaiter {
    OpeningWaiters* waiters;
    bool await_ready() const noexcept { return false; }
    // await_ready is always false, so every awaiting send() parks here until settleOpening().
    void await_suspend(std::coroutine_handle<> h) { waiters->handles.push_back(h); }
    void await_resume() const noexcept {}
  };
};

SignalingClient::SignalingClient(QUrl url, std::string bearerSecret, std::shared_ptr<Clock> clock,
                                 QObject* parent)
    : QObject(parent),
      url_(std::move(url)),
      bearerSecret_(std::move(bearerSecret)),
      clock_(std::move(clock)),
      openingWaiters_(std::make_shared<OpeningWaiters>()),
      lastActivity_(clock_->now()) {}

// teardown() has already queued the resumptions, but they run later from the event loop, so they
// see clientGone and never touch the destroyed client.
SignalingClient::~SignalingClient() {
  teardown();
  openingWaiters_->clientGone = true;
  openingWaiters_->wakeAll();
}

void SignalingClient::connect() {
  // Later calls do nothing.
  if (connectCalled_) return;
  connectCalled_ = true;

  // A client closed before it was started still owes its consumer the usual ending.
  if (isFinished()) {
    std::string reason;
    {
      std::lock_guard lock(stateLock_);
      reason = finishReason_;
    }
    emit event(Event::connected());
    emit event(Event::closed(reason));
    return;
  }

  QNetworkRequest request(url_);
  request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(bearerSecret_));

  // Parented to the client, so the socket is deleted with it at the latest.
  socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
  // A relay must not make us buffer without bound; QWebSocket closes with 1009 past the cap.
  socket_->setMaxAllowedIncomingMessageSize(quint64(maxMessageBytes));
  socket_->setMaxAllowedIncomingFrameSize(quint64(maxMessageBytes));
  // On a successful handshake the opening deadline is dropped and parked sends go ahead.
  QObject::connect(socket_, &QWebSocket::connected, this, [this] {
    opened_ = true;
    openingTimer_.reset();
    settleOpening();
  });
  QObject::connect(socket_, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
    touch();
    handleText(text);
  });
  QObject::connect(socket_, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& data) {
    touch();
    handleText(QString::fromUtf8(data));  // invalid sequences become U+FFFD
  });
  QObject::connect(socket_, &QWebSocket::pong, this, [this] { touch(); });
  QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                   [this](QAbstractSocket::SocketError) {
                     // The socket_ check skips errors arriving after teardown; finish() reports
                     // only the first of error and disconnect.
                     if (socket_) finish("receive failed: " + socket_->errorString().toStdString());
                   });
  QObject::connect(socket_, &QWebSocket::disconnected, this, [this] { handleDisconnected(); });

  {
    std::lock_guard lock(stateLock_);
    lastActivity_ = clock_->now();
  }

  // `connected` means "under way": it goes out before the relay has answered, and before any
  // error the opening itself might report.
  emit event(Event::connected());
  // A handler may have called close() synchronously. teardown() then cleared socket_, so going on
  // would start timers and open a null socket.
  if (isFinished()) return;  // closed from the handler

  pingTimer_ = clock_->start(pingInterval, true, [this] { sendPing(); });
  watchdogTimer_ = clock_->start(watchdogPeriod, true, [this] { checkWatchdog(); });
  // One-shot: after 60 s still not connected ends the client, for example when the handshake
  // stalls.
  openingTimer_ = clock_->start(openingTimeout, false, [this] {
    if (socket_ && socket_->state() != QAbstractSocket::ConnectedState) {
      finish("receive failed: opening timed out (" + std::to_string(openingTimeout.count()) + "s)");
    }
  });
  socket_->open(request);
}

QCoro::Task<SignalingClient::SendResult> SignalingClient::send(SignalMessage message) {
  // Before connect() socket_ is null, so the send is cancelled without waiting.
  if (socket_ && !isFinished() && socket_->state() != QAbstractSocket::ConnectedState) {
    // The frame holds its own reference, so the waiters outlive a destroyed client.
    auto waiters = openingWaiters_;
    co_await OpeningWaiters::Awaiter{waiters.get()};
    if (waiters->clientGone) co_return SendResult::cancelled;
  }
  // Checked again after waking: the opening may have failed or the client closed meanwhile.
  if (!socket_ || isFinished() || socket_->state() != QAbstractSocket::ConnectedState) {
    co_return SendResult::cancelled;
  }
  const QString text = QString::fromStdString(encodeSignalMessage(message));
  // Compared in UTF-8 bytes: "é" is one QChar but two bytes.
  const qint64 expected = text.toUtf8().size();
  co_return socket_->sendTextMessage(text) == expected ? SendResult::sent : SendResult::failed;
}

void SignalingClient::close() {
  // From another thread the finish is queued onto the client's own thread, where the socket lives.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this] { finish("closed by caller"); }, Qt::QueuedConnection);
    return;
  }
  finish("closed by caller");
}

Clock::TimePoint SignalingClient::lastActivity() const {
  std::lock_guard lock(stateLock_);
  return lastActivity_;
}

// Only the first call gets through. A close() before connect() only stores the reason, and
// connect() later emits it. The destructor skips finish(), so nothing is emitted then.
void SignalingClient::finish(const std::string& reason) {
  {
    std::lock_guard lock(stateLock_);
    if (finished_) return;
    finished_ = true;
    finishReason_ = reason;
  }
  qCInfo(log(), "signaling: finished — %s", reason.c_str());
  // Emitted after the lock is released: a handler calling isFinished() or lastActivity() would
  // otherwise deadlock on the non-recursive mutex.
  if (connectCalled_) emit event(Event::closed(reason));
  teardown();
}

void SignalingClient::teardown() {
  pingTimer_.reset();
  watchdogTimer_.reset();
  openingTimer_.reset();
  // socket_ is cleared first so guards see no socket. Disconnecting stops close() from calling
  // handleDisconnected, and deleteLater allows teardown from inside one of the socket's own
  // signals.
  if (QWebSocket* socket = std::exchange(socket_, nullptr)) {
    socket->disconnect(this);
    socket->close(QWebSocketProtocol::CloseCodeNormal);
    socket->deleteLater();
  }
  // Waiting sends then find no socket and return cancelled.
  settleOpening();
}

void SignalingClient::touch() {
  std::lock_guard lock(stateLock_);
  lastActivity_ = clock_->now();
}

bool SignalingClient::isFinished() const {
  std::lock_guard lock(stateLock_);
  return finished_;
}

void SignalingClient::handleText(const QString& text) {
  if (isFinished()) return;
  const QByteArray utf8 = text.toUtf8();
  auto decoded = decodeSignalMessage(std::string_view(utf8.constData(), size_t(utf8.size())));
  // The byte count is logged, never the content. The connection stays open.
  if (!decoded) {
    qCWarning(log(), "signaling: unparsable message (%lld bytes)", static_cast<long long>(utf8.size()));
    return;
  }
  emit event(Event::message(std::move(*decoded)));
}

void SignalingClient::handleDisconnected() {
  // Null once teardown has run.
  if (!socket_) return;
  // A connection that never opened (refused, unreachable) says why in its error string.
  if (socket_->error() != QAbstractSocket::UnknownSocketError || !opened_) {
    const QString error = socket_->errorString();
    finish("receive failed: " +
           (error.isEmpty() ? std::string("the connection could not be opened") : error.toStdString()));
    return;
  }
  // Code 1009 is what QWebSocket sends past the size cap set in connect().
  if (socket_->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData) {
    finish("receive failed: a message larger than " + std::to_string(maxMessageBytes) + " bytes");
    return;
  }
  // E.g. "receive failed: closed by the relay (code 1000)".
  std::string description = "closed by the relay (code " + std::to_string(int(socket_->closeCode()));
  if (!socket_->closeReason().isEmpty()) description += ", " + socket_->closeReason().toStdString();
  finish("receive failed: " + description + ")");
}

void SignalingClient::sendPing() {
  if (socket_ && socket_->state() == QAbstractSocket::ConnectedState) socket_->ping();
}

void SignalingClient::checkWatchdog() {
  Clock::TimePoint last;
  {
    std::lock_guard lock(stateLock_);
    if (finished_) return;
    last = lastActivity_;
  }
  // Checked every 5 s: with the last sign of life at t=0, the check at t=90 passes (not >90) and
  // the one at t=95 finishes.
  if (clock_->now() - last > readTimeout) {
    finish("read timeout (" + std::to_string(readTimeout.count()) + "s)");
  }
}

void SignalingClient::settleOpening() { openingWaiters_->wakeAll(); }

}  // namespace tolvek
