#pragma once
// The session's one view of a signaling transport (LAN connection or relay room). The session
// holds channels by shared_ptr and compares them by identity. Channels live on the session
// thread; close() may also be called from any thread.
#include "kestrune/session/event_stream.h"
#include "tolvek/protocol/signal_message.h"

#include <QCoroTask>

#include <string>
#include <variant>

namespace kestrune {

struct SignalChannelEvent {
  struct Message {
    tolvek::SignalMessage message;
    bool operator==(const Message&) const = default;
  };
  struct ViewerGone {
    std::string reason;
    bool operator==(const ViewerGone&) const = default;
  };
  struct ViewerReady {
    bool operator==(const ViewerReady&) const = default;
  };
  std::variant<Message, ViewerGone, ViewerReady> value;
  bool operator==(const SignalChannelEvent&) const = default;

  // Built in place: a temporary Message trips GCC 12's maybe-uninitialized warning.
  static SignalChannelEvent message(tolvek::SignalMessage m) {
    return {decltype(value)(std::in_place_type<Message>, std::move(m))};
  }
  static SignalChannelEvent viewerGone(std::string reason) { return {ViewerGone{std::move(reason)}}; }
  static SignalChannelEvent viewerReady() { return {ViewerReady{}}; }
};

class SignalChannel {
 public:
  virtual ~SignalChannel() = default;

  // "local" or "cloud", for log lines.
  virtual std::string label() const = 0;
  virtual bool isLocal() const = 0;
  // Hands one message to the transport; failures are swallowed. Parameters by value: the
  // coroutine may outlive the caller's arguments.
  virtual QCoro::Task<> send(tolvek::SignalMessage message) = 0;
  // The channel's one event stream; called once. A channel whose viewer is already present
  // yields viewerReady first.
  virtual EventStream<SignalChannelEvent> events() = 0;
  // Tears the transport down; idempotent; the stream then finishes.
  virtual void close() = 0;
};

}  // namespace kestrune
