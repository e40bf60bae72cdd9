/*
 * Adapts a relay client's event stream into signal-channel events. events() connects the client
 * and starts pump(), which reads relay events, translates each one and yields it into a new
 * stream. pump() runs until the relay closes or the consumer drops the stream. send() and close()
 * go straight to the client.
 */
#include "kestrune/session/cloud_signal_channel.h"

#include <stop_token>
#include <utility>

namespace kestrune {

namespace {

using Continuation = EventStream<SignalChannelEvent>::Continuation;

// Maps one relay message onto what the session sees; nullopt drops it.
std::optional<SignalChannelEvent> translate(tolvek::SignalMessage message) {
  // A viewer joining is reported as viewerReady; a peer of any other role passes through as a
  // plain message.
  if (auto* joined = std::get_if<tolvek::signal::PeerJoined>(&message)) {
    if (joined->role == "viewer") return SignalChannelEvent::viewerReady();
    return SignalChannelEvent::message(std::move(message));
  }
  if (std::holds_alternative<tolvek::signal::PeerLeft>(message))
    return SignalChannelEvent::viewerGone("peer-left");
  if (std::holds_alternative<tolvek::signal::Waiting>(message)) return std::nullopt;
  return SignalChannelEvent::message(std::move(message));
}

QCoro::Task<> pump(std::shared_ptr<EventStream<RelayClientEvent>> source, Continuation out,
                   std::stop_token stop) {
  // next() returns nullopt when the relay stream ends or when the stop token fires after the
  // consumer dropped the output.
  while (std::optional<RelayClientEvent> event = co_await source->next(stop)) {
    if (auto* message = std::get_if<RelayClientEvent::Message>(&event->value)) {
      if (std::optional<SignalChannelEvent> translated = translate(std::move(message->message))) {
        out.yield(std::move(*translated));
      }
    } else if (auto* closed = std::get_if<RelayClientEvent::Closed>(&event->value)) {
      // The close reason is forwarded as viewerGone, and reading stops.
      out.yield(SignalChannelEvent::viewerGone(std::move(closed->reason)));
      break;
    }
  }
  // Finishes the output on every exit from the loop.
  out.finish();
}

}  // namespace

CloudSignalChannel::CloudSignalChannel(std::shared_ptr<RelayClient> client) : client_(std::move(client)) {}

QCoro::Task<> CloudSignalChannel::send(tolvek::SignalMessage message) {
  // The copy keeps the client alive for the whole co_await.
  std::shared_ptr<RelayClient> client = client_;
  co_await client->send(std::move(message));
}

EventStream<SignalChannelEvent> CloudSignalChannel::events() {
  auto [stream, continuation] = EventStream<SignalChannelEvent>::make();
  clientEvents_ = std::make_shared<EventStream<RelayClientEvent>>(client_->connect());
  std::stop_source translation;
  // When the consumer drops the stream, the hook stops pump() through its token.
  continuation.setOnTermination([translation]() mutable { translation.request_stop(); });
  pump(clientEvents_, continuation, translation.get_token());
  return std::move(stream);
}

void CloudSignalChannel::close() { client_->close(); }

}  // namespace kestrune
