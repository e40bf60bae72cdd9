#pragma once
// One connection attempt to a room of the cloud relay, as the cloud signal channel uses it.
// Created fresh for every attempt and never reused.
#include <QCoroTask>
#include <string>
#include <variant>

#include "kestrune/session/event_stream.h"
#include "kestrune/session/void_result.h"
#include "tolvek/protocol/signal_message.h"

namespace kestrune {

struct RelayClientEvent {
  // The attempt is under way; the relay may still refuse it (then `Closed` follows).
  struct Connected {
    bool operator==(const Connected&) const = default;
  };
  struct Message {
    tolvek::SignalMessage message;
    bool operator==(const Message&) const = default;
  };
  // The connection is over; the stream ends right after.
  struct Closed {
    std::string reason;
    bool operator==(const Closed&) const = default;
  };
  std::variant<Connected, Message, Closed> value;
  bool operator==(const RelayClientEvent&) const = default;

  static RelayClientEvent connected() { return {Connected{}}; }
  // Built in place: a temporary Message trips GCC 12's maybe-uninitialized warning.
  static RelayClientEvent message(tolvek::SignalMessage m) {
    return {decltype(value)(std::in_place_type<Message>, std::move(m))};
  }
  static RelayClientEvent closed(std::string reason) { return {Closed{std::move(reason)}}; }
};

class RelayClient {
 public:
  virtual ~RelayClient() = default;
  // Starts the connection; called once. Events: Connected, any number of Message, at most one
  // Closed, then the end of the stream.
  virtual EventStream<RelayClientEvent> connect() = 0;
  // Fails when there is no open connection or the socket refuses the message.
  virtual QCoro::Task<VoidResult> send(tolvek::SignalMessage message) = 0;
  // Ends the connection (Closed "closed by caller"); safe to repeat, from any thread.
  virtual void close() = 0;
};

}  // namespace kestrune
