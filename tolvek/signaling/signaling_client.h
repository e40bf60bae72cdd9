#pragma once
// One WebSocket connection to a room of the cloud relay, authenticated by a bearer secret. It
// reports connected / message / closed(reason) through its `event` signal, keeps the socket
// alive with pings and declares it dead after 90 s without a sign of life.
//
// Threading: the client lives on the thread that creates it (which needs an event loop);
// connect(), send() and the destructor run there, `event` is emitted there. close() may be
// called from any thread.
//
// Consuming events: connect to `event` before calling connect(), or from a coroutine:
//   auto events = qCoroSignalListener(client, &SignalingClient::event);  // buffers, in order
//   client->connect();
//   for (auto it = co_await events.begin(); it != events.end(); co_await ++it) { ... }
// Order: `connected` first, then any number of `message`, then at most one `closed`. A closed
// client never emits again. Destroying the client without close() closes the socket (code
// 1000) and emits nothing. Do not delete the client from inside an `event` handler (deleteLater).
#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "tolvek/protocol/signal_message.h"
#include "tolvek/signaling/clock.h"

class QWebSocket;

namespace tolvek {

class SignalingClient : public QObject {
  Q_OBJECT

 public:
  struct Event {
    struct Connected {
      bool operator==(const Connected&) const = default;
    };
    struct Message {
      SignalMessage message;
      bool operator==(const Message&) const = default;
    };
    struct Closed {
      std::string reason;
      bool operator==(const Closed&) const = default;
    };
    std::variant<Connected, Message, Closed> value;
    bool operator==(const Event&) const = default;

    static Event connected() { return {Connected{}}; }
    // Built in place: a temporary Message trips GCC 12's maybe-uninitialized warning.
    static Event message(SignalMessage m) {
      return {decltype(value)(std::in_place_type<Message>, std::move(m))};
    }
    static Event closed(std::string reason) { return {Closed{std::move(reason)}}; }
  };

  enum class SendResult {
    sent,       // handed to the socket
    cancelled,  // no open socket: never connected, or already closed
    failed,     // the socket refused the message
  };

  static constexpr std::chrono::seconds pingInterval{30};
  static constexpr std::chrono::seconds readTimeout{90};
  static constexpr std::chrono::seconds watchdogPeriod{5};
  static constexpr std::chrono::seconds openingTimeout{60};
  // Largest message taken from the relay; a larger one ends the connection.
  static constexpr qint64 maxMessageBytes = 1 << 20;

  SignalingClient(QUrl url, std::string bearerSecret, std::shared_ptr<Clock> clock = Clock::system(),
                  QObject* parent = nullptr);
  ~SignalingClient() override;

  // Starts the connection; called once. `connected` is emitted before the relay has answered:
  // a refused or failed opening shows up as `closed` with a "receive failed: " reason.
  void connect();
  // Sends one message as a text frame. While the opening handshake is still running it waits
  // for its outcome. Sending does not count as a sign of life.
  QCoro::Task<SendResult> send(SignalMessage message);
  // Finishes the client with "closed by caller" (only the first finish is reported).
  void close();

  // Last sign of life from the relay (a message or a pong).
  Clock::TimePoint lastActivity() const;

 signals:
  void event(const tolvek::SignalingClient::Event& event);

 private:
  void finish(const std::string& reason);
  void teardown();
  void touch();
  bool isFinished() const;
  void handleText(const QString& text);
  void handleDisconnected();
  void sendPing();
  void checkWatchdog();
  void settleOpening();

  struct OpeningWaiters;

  const QUrl url_;
  const std::string bearerSecret_;
  const std::shared_ptr<Clock> clock_;

  QWebSocket* socket_ = nullptr;  // owned; deleted later on teardown
  bool connectCalled_ = false;
  bool opened_ = false;
  std::unique_ptr<Clock::Timer> pingTimer_;
  std::unique_ptr<Clock::Timer> watchdogTimer_;
  std::unique_ptr<Clock::Timer> openingTimer_;
  std::shared_ptr<OpeningWaiters> openingWaiters_;

  mutable std::mutex stateLock_;  // guards lastActivity_, finished_ and finishReason_
  Clock::TimePoint lastActivity_;
  bool finished_ = false;
  std::string finishReason_;
};

}  // namespace tolvek
