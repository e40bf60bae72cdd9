/*
 * Runs one viewer's WebSocket first through a challenge-response and then as a signal channel.
 * startHandshake() wires the socket's signals through weak references, sends "chal" with a fresh
 * host nonce and keeps the channel alive through selfWhileHandshaking_. handleAuthFrame() checks
 * the viewer's proof, answers "ok" with the host's proof, raises the message cap and calls
 * onAuthed_; later messages are decoded and yielded to the current continuation. mutex_ guards the
 * state that events(), close() and emitGone() share across threads, and socket calls run on the
 * socket's thread or are queued to it.
 */
#include "kestrune/lan/local_signal_channel.h"

#include <QThread>
#include <QWebSocket>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "kestrune/lan/handshake_failure_log.h"
#include "tolvek/protocol/local_auth.h"

namespace kestrune {

namespace LocalAuth = tolvek::LocalAuth;

namespace {

// Both caps are set, so a message split into many small frames is bounded as well as a single
// large frame.
void capIncomingMessages(QWebSocket* socket, int64_t bytes) {
  socket->setMaxAllowedIncomingFrameSize(quint64(bytes));
  socket->setMaxAllowedIncomingMessageSize(quint64(bytes));
}

}  // namespace

LocalSignalChannel::LocalSignalChannel(QWebSocket* socket, std::string secret,
                                       const LanConnectionLimits& limits,
                                       std::shared_ptr<HandshakeFailureLog> failures)
    : secret_(std::move(secret)), limits_(limits), socket_(socket), failures_(std::move(failures)) {}

LocalSignalChannel::~LocalSignalChannel() {
  // The socket may be mid-signal on its own thread; its destructor closes the connection.
  socket_->deleteLater();
}

void LocalSignalChannel::startHandshake(std::function<void()> onAuthed) {
  onAuthed_ = std::move(onAuthed);
  selfWhileHandshaking_ = shared_from_this();
  // Nobody proved anything yet: a message larger than "resp" is refused (close code 1009) as
  // soon as its header announces it, before its bytes are buffered.
  capIncomingMessages(socket_, limits_.preAuthMessageBytes);

  // The lambdas hold only weak references, so signals that arrive after the last owner dropped the
  // channel do nothing.
  std::weak_ptr<LocalSignalChannel> weak = weak_from_this();
  QObject::connect(socket_, &QWebSocket::textMessageReceived, socket_, [weak](const QString& text) {
    if (auto self = weak.lock()) self->onMessage(text.toUtf8());
  });
  // The message is what counts, not its opcode: a binary message is read like a text one.
  QObject::connect(socket_, &QWebSocket::binaryMessageReceived, socket_, [weak](const QByteArray& data) {
    if (auto self = weak.lock()) self->onMessage(data);
  });
  QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket_,
                   [weak](QAbstractSocket::SocketError error) {
                     // The peer ending the TCP stream is an orderly end; disconnected() reports it.
                     if (error == QAbstractSocket::RemoteHostClosedError) return;
                     if (auto self = weak.lock()) {
                       self->emitGone("recv error: " + self->socket_->errorString().toStdString());
                     }
                   });
  QObject::connect(socket_, &QWebSocket::disconnected, socket_, [weak] {
    if (auto self = weak.lock()) self->onDisconnected();
  });

  hostNonce_ = LocalAuth::randomNonce();
  sendText(LocalAuth::encodeFrame({.t = "chal", .n = hostNonce_, .p = std::nullopt}));

  // A socket already gone by now may not emit disconnected() again. Handling the end here keeps
  // selfWhileHandshaking_ from holding the channel forever.
  if (socket_->state() != QAbstractSocket::ConnectedState) onDisconnected();
}

void LocalSignalChannel::onDisconnected() {
  emitGone("connection closed");
  // A viewer that never finished its handshake has no other owner.
  selfWhileHandshaking_.reset();
}

bool LocalSignalChannel::isAuthenticated() const {
  std::lock_guard lock(mutex_);
  return authed_;
}

void LocalSignalChannel::onMessage(const QByteArray& payload) {
  // Empty messages are skipped, before and after authentication.
  if (payload.isEmpty()) return;
  bool authed;
  std::optional<Continuation> c;
  {
    std::lock_guard lock(mutex_);
    // closed_ stops frames that arrive after a failed handshake or close() from being read.
    if (closed_) return;
    authed = authed_;
    // The continuation is copied under the lock and yielded after it is released, so mutex_ is
    // never held while a yield runs.
    c = continuation_;
  }
  if (!authed) {
    handleAuthFrame(payload);
    return;
  }
  auto decoded = tolvek::decodeSignalMessage(std::string_view(payload.constData(), size_t(payload.size())));
  // An undecodable message after authentication is dropped, and the connection stays open.
  if (!decoded) return;
  // After emitGone() or close() has taken the continuation, messages are dropped.
  if (c) c->yield(SignalChannelEvent::message(std::move(*decoded)));
}

void LocalSignalChannel::handleAuthFrame(const QByteArray& payload) {
  auto frame = LocalAuth::decodeFrame(std::string_view(payload.constData(), size_t(payload.size())));
  // A decode failure, a type other than "resp", or a missing nonce or proof ends the connection;
  // the viewer gets one try.
  if (!frame || frame->t != "resp" || !frame->n || !frame->p) {
    failures_->report(HandshakeFailureLog::Failure::unexpectedFrame);
    failHandshake();
    return;
  }
  // Both proofs use the secret and both nonces; the host's proof below differs from the viewer's
  // only by its label.
  const std::string expected = LocalAuth::proof(secret_, LocalAuth::viewerLabel, hostNonce_, *frame->n);
  if (!LocalAuth::constantTimeEqual(expected, *frame->p)) {
    failures_->report(HandshakeFailureLog::Failure::proofMismatch);
    failHandshake();
    return;
  }
  const std::string hostProof = LocalAuth::proof(secret_, LocalAuth::hostLabel, hostNonce_, *frame->n);
  sendText(LocalAuth::encodeFrame({.t = "ok", .n = std::nullopt, .p = hostProof}));
  // Raised before the next frame is read: the offer's answer may be much larger than "resp".
  capIncomingMessages(socket_, limits_.authedMessageBytes);
  // An authenticated channel never reports to the failure log again, so its share is released.
  failures_.reset();
  // This runs before onAuthed, so an events() call inside the callback sees authed_ and receives
  // the stream holding viewerReady.
  markAuthenticated();
  watchForSilence();

  // Keep ourselves alive through the callback; afterwards whoever took the channel owns it.
  auto keep = std::exchange(selfWhileHandshaking_, nullptr);
  // exchange clears onAuthed_ first, so the callback runs at most once.
  if (auto onAuthed = std::exchange(onAuthed_, nullptr)) onAuthed();
}

void LocalSignalChannel::markAuthenticated() {
  std::optional<Continuation> c;
  {
    std::lock_guard lock(mutex_);
    authed_ = true;
    c = continuation_;
    if (!c) {
      // With no consumer yet, a new stream already holding viewerReady is parked in unclaimed_,
      // and its continuation becomes continuation_.
      EventStream<SignalChannelEvent> stream;
      Continuation k = newContinuation(&stream);
      k.yield(SignalChannelEvent::viewerReady());
      continuation_ = k;
      unclaimed_ = std::move(stream);
    }
  }
  // A consumer that called events() before authentication gets viewerReady on its existing stream.
  if (c) c->yield(SignalChannelEvent::viewerReady());
}

void LocalSignalChannel::watchForSilence() {
  // The whole number of seconds is computed once, only for the text of the gone reason.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(keepaliveTiming_.deadline).count();
  keepalive_ =
      std::make_unique<WebSocketKeepalive>(socket_, keepaliveTiming_, [weak = weak_from_this(), seconds] {
        if (auto self = weak.lock()) self->emitGone("ping timeout (" + std::to_string(seconds) + "s)");
      });
}

void LocalSignalChannel::failHandshake() {
  {
    // closed_ is set before the abort, so emitGone(), onMessage() and close() all ignore whatever
    // the abort triggers.
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  onAuthed_ = nullptr;
  // Nothing goes back to the viewer: no close frame, the connection just ends.
  endConnection(/*graceful=*/false);
  // This comes last because dropping the self-reference may destroy the channel.
  selfWhileHandshaking_.reset();
}

void LocalSignalChannel::emitGone(std::string reason) {
  std::optional<Continuation> c;
  {
    std::lock_guard lock(mutex_);
    // Only the first gone reason counts, and none counts once the channel is closed.
    if (closed_ || goneReason_) return;
    goneReason_ = reason;
    c = std::exchange(continuation_, std::nullopt);
  }
  if (c) {
    c->yield(SignalChannelEvent::viewerGone(std::move(reason)));
    c->finish();  // its termination hook closes the channel
  } else {
    // With no consumer to finish, the channel closes directly.
    close();
  }
}

EventStream<SignalChannelEvent> LocalSignalChannel::events() {
  std::optional<Continuation> replaced;
  EventStream<SignalChannelEvent> stream;
  {
    std::lock_guard lock(mutex_);
    // The first call after authentication takes the parked stream, whose continuation is already
    // continuation_.
    if (unclaimed_) {
      stream = std::move(*unclaimed_);
      unclaimed_.reset();
      return stream;
    }
    Continuation k = newContinuation(&stream);
    if (authed_) k.yield(SignalChannelEvent::viewerReady());
    if (closed_ || goneReason_) {
      // Nothing more will come; say so instead of leaving the consumer waiting forever.
      if (authed_ && goneReason_) k.yield(SignalChannelEvent::viewerGone(*goneReason_));
      // The hook is removed so that finishing here does not call close().
      k.setOnTermination(nullptr);
      k.finish();
      return stream;
    }
    replaced = std::exchange(continuation_, k);
  }
  if (replaced) {
    // The hook is removed first; otherwise finishing the old stream would close the channel.
    replaced->setOnTermination(nullptr);
    replaced->finish();
  }
  return stream;
}

LocalSignalChannel::Continuation LocalSignalChannel::newContinuation(
    EventStream<SignalChannelEvent>* streamOut) {
  auto [stream, k] = EventStream<SignalChannelEvent>::make();
  std::weak_ptr<LocalSignalChannel> weak = weak_from_this();
  // Dropping the stream ends the continuation, and this hook then closes the channel. The weak
  // reference makes a stream that outlives the channel do nothing.
  k.setOnTermination([weak] {
    if (auto self = weak.lock()) self->close();
  });
  *streamOut = std::move(stream);
  return k;
}

QCoro::Task<> LocalSignalChannel::send(tolvek::SignalMessage message) {
  std::string text = tolvek::encodeSignalMessage(message);
  // An empty encoding is not sent.
  if (!text.empty()) sendText(std::move(text));
  co_return;
}

void LocalSignalChannel::close() {
  std::optional<Continuation> c;
  {
    std::lock_guard lock(mutex_);
    // A second close() does nothing.
    if (closed_) return;
    closed_ = true;
    c = std::exchange(continuation_, std::nullopt);
  }
  if (c) {
    c->setOnTermination(nullptr);
    c->finish();
  }
  // Unlike failHandshake(), this asks the socket to close gracefully rather than abort.
  endConnection(/*graceful=*/true);
}

void LocalSignalChannel::sendText(std::string text) {
  QWebSocket* socket = socket_;
  auto write = [socket, text = std::move(text)] { socket->sendTextMessage(QString::fromStdString(text)); };
  // On the socket's own thread the write runs at once; from any other thread it is queued there,
  // with the text moved into the lambda so it outlives this call.
  if (QThread::currentThread() == socket->thread()) {
    write();
  } else {
    QMetaObject::invokeMethod(socket, std::move(write), Qt::QueuedConnection);
  }
}

void LocalSignalChannel::endConnection(bool graceful) {
  QWebSocket* socket = socket_;
  auto end = [socket, graceful] {
    if (graceful) {
      socket->close();
    } else {
      socket->abort();
    }
  };
  // Same thread rule as sendText(), so close() and failHandshake() may be called from any thread.
  if (QThread::currentThread() == socket->thread()) {
    end();
  } else {
    QMetaObject::invokeMethod(socket, std::move(end), Qt::QueuedConnection);
  }
}

}  // namespace kestrune
