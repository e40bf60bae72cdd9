#include "kestrune/app/environment/signaling_relay_client.h"

#include <QUrl>

#include "tolvek/signaling/signaling_client.h"

namespace kestrune {

namespace {

using tolvek::SignalingClient;

RelayClientEvent translate(const SignalingClient::Event& event) {
  if (std::holds_alternative<SignalingClient::Event::Connected>(event.value))
    return RelayClientEvent::connected();
  if (const auto* m = std::get_if<SignalingClient::Event::Message>(&event.value)) {
    return RelayClientEvent::message(m->message);
  }
  return RelayClientEvent::closed(std::get<SignalingClient::Event::Closed>(event.value).reason);
}

QCoro::Task<VoidResult> sendVia(std::shared_ptr<SignalingClient> client, tolvek::SignalMessage message) {
  // Awaited into a local, not inside the switch condition: GCC 12 mishandles a task awaited
  // there (the frame leaks when the send completes at once, and is used after free when it waits).
  const SignalingClient::SendResult result = co_await client->send(std::move(message));
  switch (result) {
    case SignalingClient::SendResult::sent:
      co_return succeeded();
    case SignalingClient::SendResult::cancelled:
      co_return VoidResult::failure("no open relay connection");
    case SignalingClient::SendResult::failed:
      break;
  }
  co_return VoidResult::failure("relay socket refused the message");
}

}  // namespace

SignalingRelayClient::SignalingRelayClient(const std::string& url, std::string bearerSecret)
    : client_(new SignalingClient(QUrl(QString::fromStdString(url)), std::move(bearerSecret)),
              [](SignalingClient* c) { c->deleteLater(); }) {}

// A client dropped without close() would end its stream silently; closing reports the end.
SignalingRelayClient::~SignalingRelayClient() { client_->close(); }

EventStream<RelayClientEvent> SignalingRelayClient::connect() {
  auto [stream, continuation] = EventStream<RelayClientEvent>::make();
  // Nobody reading any more means nobody wants the connection either.
  std::weak_ptr<SignalingClient> weak = client_;
  continuation.setOnTermination([weak] {
    if (auto client = weak.lock()) client->close();
  });
  QObject::connect(client_.get(), &SignalingClient::event, client_.get(),
                   [continuation](const SignalingClient::Event& event) {
                     continuation.yield(translate(event));
                     if (std::holds_alternative<SignalingClient::Event::Closed>(event.value))
                       continuation.finish();
                   });
  client_->connect();
  return std::move(stream);
}

QCoro::Task<VoidResult> SignalingRelayClient::send(tolvek::SignalMessage message) {
  return sendVia(client_, std::move(message));
}

void SignalingRelayClient::close() { client_->close(); }

}  // namespace kestrune
