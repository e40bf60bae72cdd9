// The relay channel's translation of relay-client events into what the session sees. This file
// also holds main() for the session-parts test binary.
#include "kestrune/session/cloud_signal_channel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <optional>
#include <vector>

namespace {

using kestrune::CloudSignalChannel;
using kestrune::EventStream;
using kestrune::RelayClientEvent;
using kestrune::SignalChannelEvent;
namespace signal = tolvek::signal;

// Stands in for the relay. connect hands back a new stream and keeps its continuation in `events`,
// so the test yields relay events directly. Every send is kept in `sent`, and `closes` counts
// close calls.
class ScriptedRelayClient final : public kestrune::RelayClient {
 public:
  // Each call replaces `events`, so only the most recent connection can be driven.
  EventStream<RelayClientEvent> connect() override {
    auto [stream, continuation] = EventStream<RelayClientEvent>::make();
    events = continuation;
    return std::move(stream);
  }
  // The message is recorded before the result is chosen, so failed sends still show up in `sent`.
  QCoro::Task<kestrune::VoidResult> send(tolvek::SignalMessage message) override {
    sent.push_back(std::move(message));
    co_return failSends ? kestrune::VoidResult::failure("cancelled") : kestrune::succeeded();
  }
  void close() override { ++closes; }

  EventStream<RelayClientEvent>::Continuation events;
  std::vector<tolvek::SignalMessage> sent;
  bool failSends = false;
  int closes = 0;
};

// Pumps the Qt event loop for at most 20000 rounds of up to 1 ms each, so a coroutine that never
// finishes fails the later expectation instead of blocking the binary.
void spinUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 20000 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Everything the channel's stream yields, until it ends.
struct Collected {
  std::vector<SignalChannelEvent> events;
  bool ended = false;
};

// Consumes the stream until next() returns an empty optional, then marks the end. `out` must
// outlive that end.
QCoro::Task<> collect(EventStream<SignalChannelEvent> stream, Collected* out) {
  while (auto event = co_await stream.next()) out->events.push_back(std::move(*event));
  out->ended = true;
}

TEST(CloudSignalChannel, TranslatesRelayEvents) {
  struct Row {
    const char* name;
    std::vector<RelayClientEvent> fromRelay;
    std::vector<SignalChannelEvent> toSession;
  };
  const auto relay = [](tolvek::SignalMessage m) { return RelayClientEvent::message(std::move(m)); };
  const auto passed = [](tolvek::SignalMessage m) { return SignalChannelEvent::message(std::move(m)); };
  // Each row feeds its relay events into a new channel and expects exactly the listed session
  // events, in order. Only a joined peer whose role is exactly "viewer" becomes viewerReady, and
  // any PeerLeft becomes viewerGone("peer-left"). connected and Waiting disappear, and a closed
  // event ends the stream with viewerGone carrying the close reason.
  const std::vector<Row> rows = {
      {"connected is not passed on", {RelayClientEvent::connected()}, {}},
      {"a viewer joining is viewerReady",
       {relay(signal::PeerJoined{"viewer"})},
       {SignalChannelEvent::viewerReady()}},
      {"the role must match exactly",
       {relay(signal::PeerJoined{"Viewer"})},
       {passed(signal::PeerJoined{"Viewer"})}},
      {"another role joining is a message",
       {relay(signal::PeerJoined{"host"})},
       {passed(signal::PeerJoined{"host"})}},
      {"anyone leaving is viewerGone",
       {relay(signal::PeerLeft{"host"}), relay(signal::PeerLeft{"viewer"})},
       {SignalChannelEvent::viewerGone("peer-left"), SignalChannelEvent::viewerGone("peer-left")}},
      {"waiting is dropped", {relay(signal::Waiting{})}, {}},
      {"signaling messages pass through",
       {relay(signal::Offer{"o"}), relay(signal::Answer{"a"}), relay(signal::Ice{"c", "0", 0}),
        relay(signal::Reset{})},
       {passed(signal::Offer{"o"}), passed(signal::Answer{"a"}), passed(signal::Ice{"c", "0", 0}),
        passed(signal::Reset{})}},
      {"closed ends the stream; nothing later is delivered",
       {RelayClientEvent::closed("x"), relay(signal::PeerJoined{"viewer"})},
       {SignalChannelEvent::viewerGone("x")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto client = std::make_shared<ScriptedRelayClient>();
    CloudSignalChannel channel(client);
    EXPECT_EQ(channel.label(), "cloud");
    EXPECT_FALSE(channel.isLocal());
    Collected got;
    collect(channel.events(), &got);
    // Every event is queued before the event loop runs, so the channel translates a backlog rather
    // than one event per turn.
    for (const auto& event : row.fromRelay) client->events.yield(event);
    // The relay's stream ending without a close ends the channel's stream too.
    client->events.finish();
    spinUntil([&] { return got.ended; });
    EXPECT_TRUE(got.ended);
    EXPECT_EQ(got.events, row.toSession);
    // Neither a closed event nor the end of the relay stream makes the channel call close on its
    // client.
    EXPECT_EQ(client->closes, 0);
  }
}

TEST(CloudSignalChannel, AbandoningTheStreamStopsTranslatingButKeepsTheConnection) {
  auto client = std::make_shared<ScriptedRelayClient>();
  CloudSignalChannel channel(client);
  std::optional<EventStream<SignalChannelEvent>> stream = channel.events();
  client->events.yield(RelayClientEvent::connected());
  QCoreApplication::processEvents();
  // Drops the only consumer of the channel's stream between two event-loop turns; the relay stream
  // must stay open after that.
  stream.reset();
  QCoreApplication::processEvents();
  // The relay's stream is still open and consumed by nobody; the connection is not closed.
  EXPECT_FALSE(client->events.isFinished());
  // yield returns true only while the stream is open, which shows the relay side was left
  // untouched.
  EXPECT_TRUE(client->events.yield(RelayClientEvent::message(signal::PeerJoined{"viewer"})));
  EXPECT_EQ(client->closes, 0);

  // Only an explicit close on the channel reaches the client, and exactly once.
  channel.close();
  EXPECT_EQ(client->closes, 1);
}

TEST(CloudSignalChannel, SendFailuresAreSwallowed) {
  auto client = std::make_shared<ScriptedRelayClient>();
  client->failSends = true;
  CloudSignalChannel channel(client);
  bool sent = false;
  // The client fails every send, yet the awaited channel send still completes and `sent` turns
  // true. The failure reaches the caller neither as a result nor as a hang.
  [](CloudSignalChannel* c, bool* done) -> QCoro::Task<> {
    tolvek::SignalMessage offer = signal::Offer{"sdp"};  // not a braced temporary inside co_await (GCC 12)
    co_await c->send(std::move(offer));
    *done = true;
  }(&channel, &sent);
  spinUntil([&] { return sent; });
  EXPECT_TRUE(sent);
  EXPECT_EQ(client->sent, std::vector<tolvek::SignalMessage>{signal::Offer{"sdp"}});
}

}  // namespace

// The tests pump events through QCoreApplication::processEvents, so the application object exists
// before any test runs.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
