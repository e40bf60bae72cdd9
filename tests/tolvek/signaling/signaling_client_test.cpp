/*
 * Tests SignalingClient against FakeRelay on a loopback socket, sometimes driving time with
 * ManualClock instead of the system clock. Recorder collects each emitted Event in order.
 * waitUntilOpen sends a Reset and spins the event loop until the relay has that text frame, which
 * proves both ends are open. The tests check this order: connected comes first, then one message
 * event per decodable frame, then exactly one Closed with a reason. Destroying the client reports
 * nothing.
 */
#include "tolvek/signaling/signaling_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroAsyncGenerator>
#include <QCoroSignal>
#include <QTcpServer>
#include <functional>
#include <thread>

#include "support/log_capture.h"
#include "tolvek/signaling/fake_relay.h"
#include "tolvek/signaling/manual_clock.h"
#include "tolvek/signaling/spin.h"

using namespace std::chrono_literals;
using testsupport::FakeRelay;
using tolvek::SignalingClient;
using tolvek::SignalMessage;
using Event = SignalingClient::Event;

namespace {

// These are the WebSocket opcodes for ping and text frames, as counted by FakeRelay::count.
// kSecret is the bearer token that the client is expected to send in the opening request.
constexpr int kPing = 0x9, kText = 0x1;
const std::string kSecret = "Zm1rTbYsPVZsgk4rrBI2HQ";

using testsupport::spinUntil;

// Records every event the client emits, in order.
struct Recorder {
  // The client is the context object, so the lambda runs on the client's thread and events append
  // in emission order.
  explicit Recorder(SignalingClient& client) {
    QObject::connect(&client, &SignalingClient::event, &client,
                     [this](const Event& e) { events.push_back(e); });
  }
  // Only the last event is checked, which relies on Closed always being the final event.
  bool closed() const {
    return !events.empty() && std::holds_alternative<Event::Closed>(events.back().value);
  }
  std::string closedReason() const {
    return closed() ? std::get<Event::Closed>(events.back().value).reason : "";
  }
  // Counts every Closed event, so a duplicate report from a second close() would show up as 2.
  int closedCount() const {
    return int(std::count_if(events.begin(), events.end(),
                             [](const Event& e) { return std::holds_alternative<Event::Closed>(e.value); }));
  }
  std::vector<Event> events;
};

// The coroutine writes the send result once it finishes. The returned task is dropped, so `out`
// must outlive the send, and the caller spins the event loop until *out is set.
QCoro::Task<> sendInto(SignalingClient* client, SignalMessage message,
                       std::optional<SignalingClient::SendResult>* out) {
  *out = co_await client->send(std::move(message));
}

// Sends one message and waits until the relay has it: the socket is then open on both sides.
void waitUntilOpen(SignalingClient& client, FakeRelay& relay) {
  std::optional<SignalingClient::SendResult> result;
  // Counting from `before` lets this work after earlier text frames were already sent.
  const int before = relay.count(kText);
  sendInto(&client, tolvek::signal::Reset{}, &result);
  ASSERT_TRUE(spinUntil([&] { return relay.count(kText) > before; }));
  ASSERT_EQ(result, SignalingClient::SendResult::sent);
}

// A client whose socket is open on both ends, with its events recorded.
struct OpenClient {
  // relay is declared before client, so relay.url() is ready when client is built. Destruction
  // runs in reverse, so the client goes before its relay.
  explicit OpenClient(std::shared_ptr<tolvek::Clock> clock = tolvek::Clock::system(), bool answerPings = true)
      : client(relay.url(), kSecret, std::move(clock)), recorder(client) {
    // answerPings must be set before connect, because pings may start as soon as the socket opens.
    relay.answerPings = answerPings;
    client.connect();
    waitUntilOpen(client, relay);
  }
  FakeRelay relay;
  SignalingClient client;
  Recorder recorder;
};

// Binding port 0 and closing at once leaves a port with no listener. A connection there should be
// refused unless something else grabs the port in between.
QUrl closedPortUrl() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return QUrl(QString("ws://127.0.0.1:%1/v1/rdp/x/ws?role=host").arg(port));
}

// The header count must be exactly one, which catches a token that is both added by the client and
// sent again on its own.
TEST(SignalingClientTest, OpeningRequestCarriesExactlyOneBearerHeader) {
  FakeRelay relay;
  SignalingClient client(relay.url(), kSecret);
  Recorder recorder(client);
  client.connect();
  ASSERT_TRUE(spinUntil([&] { return relay.opened(); }));

  const QList<QByteArray> lines = relay.openingRequest().split('\n');
  // The request line must carry the default path and query from FakeRelay::url unchanged.
  EXPECT_EQ(lines.front().trimmed(), "GET /v1/rdp/0123456789abcdef0123456789abcdef/ws?role=host HTTP/1.1");
  std::vector<QByteArray> authorization;
  for (const QByteArray& line : lines) {
    if (line.toLower().startsWith("authorization:")) authorization.push_back(line.trimmed());
  }
  ASSERT_EQ(authorization.size(), 1u);
  EXPECT_EQ(authorization.front(), "Authorization: Bearer " + QByteArray::fromStdString(kSecret));
  ASSERT_FALSE(recorder.events.empty());
  // connected is the first event the recorder sees once the relay has accepted the opening.
  EXPECT_EQ(recorder.events.front(), Event::connected());
}

// All three failures must produce exactly two events, connected and then Closed. So connected is
// reported even when the relay is unreachable or refuses the opening.
TEST(SignalingClientTest, FailedOrEndedConnectionsReportConnectedThenReceiveFailed) {
  struct Case {
    const char* name;
    FakeRelay::Opening opening;
    bool unreachable;
    bool relayClosesAfterOpening;
  };
  const Case cases[] = {
      {"unreachable relay", FakeRelay::Opening::accept, true, false},
      {"opening refused with 401", FakeRelay::Opening::refuse401, false, false},
      {"relay closes an open connection", FakeRelay::Opening::accept, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRelay relay(c.opening);
    SignalingClient client(c.unreachable ? closedPortUrl() : relay.url(), kSecret);
    Recorder recorder(client);
    client.connect();
    if (c.relayClosesAfterOpening) {
      waitUntilOpen(client, relay);
      // 1000 is the normal-closure code, but the client still reports it as a receive failure.
      relay.closeWith(1000);
    }
    ASSERT_TRUE(spinUntil([&] { return recorder.closed(); }));
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events.front(), Event::connected());
    // rfind with start position 0 succeeds only at index 0, so this checks that the reason starts
    // with "receive failed: ".
    EXPECT_EQ(recorder.closedReason().rfind("receive failed: ", 0), 0u) << recorder.closedReason();
  }
}

// Text and binary frames are both decoded as signal JSON. A frame that won't parse is logged once
// with its size and skipped, and the connection stays open.
TEST(SignalingClientTest, DeliversTextAndBinaryMessagesAndSkipsUnparsableOnes) {
  testsupport::LogCapture logs;
  OpenClient open;
  auto& [relay, client, recorder] = open;

  relay.sendText(R"({"type":"peer-joined","role":"viewer"})");
  relay.sendBinary(R"({"type":"offer","sdp":"a=rtpmap:96 H264\/90000"})");
  // "not json!!" is 10 bytes, which is the count the log line below must show.
  relay.sendText("not json!!");  // 10 bytes
  // The literal is split after \xff, because "\xffb" would be read as a single hex escape that
  // swallows the b.
  relay.sendBinary(
      "{\"type\":\"answer\",\"sdp\":\"a\xff"
      "b\"}");  // invalid UTF-8 is replaced
  relay.sendText(R"({"type":"ice","candidate":"candidate:1 1 udp 1 127.0.0.1 5000 typ host"})");
  // Five events means connected plus four messages, since the unparsable frame adds none.
  ASSERT_TRUE(spinUntil([&] { return recorder.events.size() == 5; }));

  EXPECT_EQ(recorder.events[1], Event::message(tolvek::signal::PeerJoined{"viewer"}));
  EXPECT_EQ(recorder.events[2], Event::message(tolvek::signal::Offer{"a=rtpmap:96 H264/90000"}));
  // The invalid byte \xff comes back as U+FFFD, which is EF BF BD in UTF-8. The literal is split
  // for the same hex-escape reason as above.
  EXPECT_EQ(recorder.events[3], Event::message(tolvek::signal::Answer{"a\xef\xbf\xbd"
                                                                      "b"}));
  EXPECT_EQ(recorder.events[4],
            Event::message(tolvek::signal::Ice{"candidate:1 1 udp 1 127.0.0.1 5000 typ host", {}, {}}));
  EXPECT_EQ(logs.count("signaling", "signaling: unparsable"), 1);
  EXPECT_TRUE(logs.contains("signaling", "signaling: unparsable message (10 bytes)"));
  EXPECT_FALSE(recorder.closed());
}

// A relay may not make the client buffer without bound: past 1 MiB the connection ends.
TEST(SignalingClientTest, MessagesLargerThanOneMebibyteEndTheConnection) {
  // A valid "ice" message of exactly `bytes` bytes.
  const QByteArray head = R"({"type":"ice","candidate":")", tail = R"("})";
  // head is 27 bytes and tail is 2, so a 1 MiB (1048576-byte) message holds a candidate of 1048547
  // 'x' characters.
  auto iceOfSize = [&](qsizetype bytes) {
    return head + QByteArray(bytes - head.size() - tail.size(), 'x') + tail;
  };
  struct Case {
    const char* name;
    qsizetype bytes;
    qsizetype pieceBytes;  // 0: one frame
    bool delivered;
  };
  // maxMessageBytes is the inclusive limit. The fragmented case sends 1048577 bytes as 17 frames,
  // the last carrying 1 byte, which shows the limit applies to the reassembled message and not to
  // each frame.
  const Case cases[] = {
      {"exactly 1 MiB in one frame", SignalingClient::maxMessageBytes, 0, true},
      {"one byte more in one frame", SignalingClient::maxMessageBytes + 1, 0, false},
      {"one byte more in 64 KiB fragments", SignalingClient::maxMessageBytes + 1, 64 * 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenClient open;
    auto& [relay, client, recorder] = open;
    const QByteArray message = iceOfSize(c.bytes);
    if (c.pieceBytes) {
      relay.sendFragmented(message, c.pieceBytes);
    } else {
      relay.sendText(message);
    }
    if (c.delivered) {
      // Two events means connected plus the one large message.
      ASSERT_TRUE(spinUntil([&] { return recorder.events.size() == 2; }));
      const auto* delivered = std::get_if<Event::Message>(&recorder.events[1].value);
      ASSERT_NE(delivered, nullptr);
      EXPECT_EQ(std::get<tolvek::signal::Ice>(delivered->message).candidate.size(),
                size_t(c.bytes - head.size() - tail.size()));
      EXPECT_FALSE(recorder.closed());
    } else {
      ASSERT_TRUE(spinUntil([&] { return recorder.closed(); }));
      // Two events here means connected plus Closed, with no partial message delivered.
      EXPECT_EQ(recorder.events.size(), 2u) << "nothing of the message is delivered";
      EXPECT_EQ(recorder.closedReason(), "receive failed: a message larger than 1048576 bytes");
    }
  }
}

// The relay ignores pings, so nothing reaches the client after the opening. ManualClock moves one
// second per step until the client closes, with a 200 s cap in case it never does.
TEST(SignalingClientTest, SilentRelayIsDeclaredDeadBetween90And95Seconds) {
  auto clock = std::make_shared<testsupport::ManualClock>();
  OpenClient open(clock, false);
  auto& [relay, client, recorder] = open;

  // Letting sockets work for up to 5 ms after each timer firing lets pings reach the relay and the
  // client's close frame go out.
  const auto letSocketsWork = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); };
  while (!recorder.closed() && clock->elapsed() < 200s) clock->advance(1s, letSocketsWork);

  EXPECT_EQ(recorder.closedReason(), "read timeout (90s)");
  // The close must come strictly after 90 s and no later than 95 s of fake time.
  EXPECT_GT(clock->elapsed(), 90s);
  EXPECT_LE(clock->elapsed(), 95s);
  ASSERT_TRUE(spinUntil([&] { return relay.closeCode().has_value(); }));
  // Three pings are expected, one every 30 s, before the 90 s timeout fires.
  EXPECT_EQ(relay.count(kPing), 3);  // at 30, 60 and 90 s
}

// Ten minutes pass with no messages, but each pong counts as activity, so the read timeout never
// fires.
TEST(SignalingClientTest, RelayThatAnswersPingsStaysConnectedWithoutMessages) {
  auto clock = std::make_shared<testsupport::ManualClock>();
  OpenClient open(clock);
  auto& [relay, client, recorder] = open;

  // After each firing, wait for the pong of every ping sent so far to reach the client.
  const auto start = clock->now();
  // Firings before the first ping are skipped. At 60 s, for example, pings is 2, and the wait
  // lasts until the relay has two pings and the client has stamped the second pong with start + 60
  // s. ManualClock sets now to each timer's due time, so that is when the pong lands.
  const auto awaitPongs = [&] {
    const int pings = int(clock->elapsed() / 30s);
    if (pings == 0) return;
    spinUntil([&] { return relay.count(kPing) == pings && client.lastActivity() == start + pings * 30s; });
  };
  // A single advance covers the whole 600 s. The callback keeps the sockets in step with the fake
  // time.
  clock->advance(600s, awaitPongs);

  EXPECT_FALSE(recorder.closed()) << recorder.closedReason();
  // 600 s divided by the 30 s ping interval gives 20 pings.
  EXPECT_EQ(relay.count(kPing), 20);
}

TEST(SignalingClientTest, OpeningThatNeverCompletesTimesOutAfter60Seconds) {
  auto clock = std::make_shared<testsupport::ManualClock>();
  FakeRelay relay(FakeRelay::Opening::neverAnswer);
  SignalingClient client(relay.url(), kSecret, clock);
  Recorder recorder(client);
  client.connect();
  // Waiting until the request has arrived shows the TCP connection is up, so the timeout measured
  // below covers only the unanswered opening.
  ASSERT_TRUE(spinUntil([&] { return !relay.openingRequest().isEmpty(); }));

  // At 59 s the 60 s opening timeout has not fired yet. One more second makes it fire, and it is
  // reported as a receive failure.
  clock->advance(59s);
  EXPECT_FALSE(recorder.closed());
  clock->advance(1s);
  EXPECT_EQ(recorder.closedReason(), "receive failed: opening timed out (60s)");
}

// A second close() must add no event and no log line. A send after close must come back cancelled,
// and the relay must see close code 1000.
TEST(SignalingClientTest, CloseTwiceReportsOnceAndLaterSendsAreCancelled) {
  testsupport::LogCapture logs;
  OpenClient open;
  auto& [relay, client, recorder] = open;

  client.close();
  client.close();
  std::optional<SignalingClient::SendResult> result;
  sendInto(&client, tolvek::signal::Reset{}, &result);
  // Waiting for both the send result and the relay's close code keeps the assertions below from
  // racing the socket.
  ASSERT_TRUE(spinUntil([&] { return result.has_value() && relay.closeCode().has_value(); }));

  EXPECT_EQ(recorder.closedCount(), 1);
  EXPECT_EQ(recorder.closedReason(), "closed by caller");
  EXPECT_EQ(logs.count("signaling", "signaling: finished"), 1);
  EXPECT_TRUE(logs.contains("signaling", "signaling: finished — closed by caller"));
  EXPECT_EQ(*result, SignalingClient::SendResult::cancelled);
  EXPECT_EQ(*relay.closeCode(), 1000);
}

// The listener is made before connect(), so the connected event, emitted during or after connect,
// is not missed. The loop stops after Closed, then sets done.
QCoro::Task<> consume(SignalingClient* client, std::vector<Event>* out, bool* done) {
  auto events = qCoroSignalListener(client, &SignalingClient::event);
  client->connect();
  for (auto it = co_await events.begin(); it != events.end(); co_await ++it) {
    out->push_back(*it);
    if (std::holds_alternative<Event::Closed>((*it).value)) break;
  }
  *done = true;
}

// A coroutine listener and a queued connection must both see the same four events in the same
// order. The queued copies arrive a little later through the event loop.
TEST(SignalingClientTest, EventsReachACoroutineListenerAndAQueuedConnectionInOrder) {
  FakeRelay relay;
  SignalingClient client(relay.url(), kSecret);
  std::vector<Event> queued, consumed;
  QObject::connect(
      &client, &SignalingClient::event, &client, [&](const Event& e) { queued.push_back(e); },
      Qt::QueuedConnection);
  bool done = false;
  consume(&client, &consumed, &done);
  waitUntilOpen(client, relay);
  relay.sendText(R"({"type":"waiting"})");
  relay.sendText(R"({"type":"reset"})");
  // Three events means connected plus the two messages. The Reset sent by waitUntilOpen goes to
  // the relay and raises no event.
  ASSERT_TRUE(spinUntil([&] { return consumed.size() == 3; }));
  client.close();
  // The queued slot may still lag after the coroutine ends, so the wait covers both.
  ASSERT_TRUE(spinUntil([&] { return done && queued.size() == 4; }));

  const std::vector<Event> expected{Event::connected(), Event::message(tolvek::signal::Waiting{}),
                                    Event::message(tolvek::signal::Reset{}),
                                    Event::closed("closed by caller")};
  EXPECT_EQ(consumed, expected);
  EXPECT_EQ(queued, expected);
}

// close() is called on a plain std::thread. spinUntil then runs this thread's event loop, where
// Closed must arrive for the recorder.
TEST(SignalingClientTest, CloseFromAnotherThreadIsDeliveredOnTheClientsThread) {
  OpenClient open;
  auto& [relay, client, recorder] = open;

  std::thread([&] { client.close(); }).join();
  ASSERT_TRUE(spinUntil([&] { return recorder.closed(); }));
  EXPECT_EQ(recorder.closedReason(), "closed by caller");
}

// Resetting the unique_ptr destroys the client. It must still send a normal close to the relay but
// emit no Closed event.
TEST(SignalingClientTest, DestroyingTheClientClosesTheSocketWithCode1000AndReportsNothing) {
  FakeRelay relay;
  auto client = std::make_unique<SignalingClient>(relay.url(), kSecret);
  int events = 0;
  // With no context object the lambda is called directly on emission, and it counts events.
  QObject::connect(client.get(), &SignalingClient::event, [&events] { ++events; });
  client->connect();
  waitUntilOpen(*client, relay);
  client.reset();

  ASSERT_TRUE(spinUntil([&] { return relay.closeCode().has_value(); }));
  EXPECT_EQ(*relay.closeCode(), 1000);
  EXPECT_EQ(events, 1);  // only `connected`
}

// This covers three cases for a send with no open socket. During the opening the send waits and
// then succeeds. Before connect it is cancelled at once. If the client dies mid-opening, the
// pending send finishes as cancelled.
TEST(SignalingClientTest, SendWaitsForTheOpeningAndFailsWhenThereIsNoSocket) {
  {
    SCOPED_TRACE("sent while opening");
    FakeRelay relay;
    SignalingClient client(relay.url(), kSecret);
    client.connect();
    std::optional<SignalingClient::SendResult> result;
    const SignalMessage offer = tolvek::signal::Offer{"v=0\r\na=x:1/2\r\n"};
    sendInto(&client, offer, &result);
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, SignalingClient::SendResult::sent);
    ASSERT_TRUE(spinUntil([&] { return relay.count(kText) == 1; }));
    // The frame the relay received must be exactly the codec's encoding of the offer.
    EXPECT_EQ(relay.frames().back().payload.toStdString(), tolvek::encodeSignalMessage(offer));
  }
  {
    SCOPED_TRACE("before connect");
    FakeRelay relay;
    SignalingClient client(relay.url(), kSecret);
    std::optional<SignalingClient::SendResult> result;
    sendInto(&client, tolvek::signal::Reset{}, &result);
    // This is checked without spinning, so a send before connect() must finish with cancelled
    // without suspending.
    EXPECT_EQ(result, SignalingClient::SendResult::cancelled);
  }
  {
    SCOPED_TRACE("client destroyed during the opening");
    FakeRelay relay(FakeRelay::Opening::neverAnswer);
    auto client = std::make_unique<SignalingClient>(relay.url(), kSecret);
    client->connect();
    std::optional<SignalingClient::SendResult> result;
    sendInto(client.get(), tolvek::signal::Reset{}, &result);
    ASSERT_TRUE(spinUntil([&] { return !relay.openingRequest().isEmpty(); }));
    client.reset();
    // Destroying the client must resume the pending send with a result instead of leaving it
    // hanging.
    ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, SignalingClient::SendResult::cancelled);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The QCoreApplication must exist before any test makes sockets or spins the Qt event loop.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
