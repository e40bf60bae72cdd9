// The LAN listener against real WebSocket clients on loopback: handshake, bad first frames,
// message flow both ways, and how a channel ends.
#include "kestrune/lan/local_signaling_server.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTemporaryDir>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "kestrune/lan/local_signal_channel.h"
#include "lan_test_support.h"
#include "support/log_capture.h"
#include "tolvek/protocol/pairing.h"
#include "tolvek/protocol/signal_message.h"

using kestrune::LocalSignalChannel;
using kestrune::LocalSignalingServer;
using kestrune::SignalChannelEvent;
using namespace lantest;
namespace LocalAuth = tolvek::LocalAuth;
namespace sig = tolvek::signal;

namespace {

// Drives a LocalSignalingServer on loopback with helper clients: Viewer runs the whole handshake
// and RawClient sends hand-built frames. Each test checks what reaches the session through
// setOnViewerChannel, what the client reads back, and which lines land in the captured category
// log and in the file log. The fixture builds a fresh server for each test from a newly generated
// secret and the session id derived from it, and LocalSignalingLimitsTest restarts it with tighter
// LanConnectionLimits. Log lines are matched by exact text, so any change to a server message must
// be made in these constants too.
const char* const kCategory = "local-signaling";
const char* const kAuthedLine = "local viewer authenticated (challenge-response)";
const char* const kUnexpectedLine = "local auth: unexpected frame, closing";
const char* const kMismatchLine = "local auth: viewer proof mismatch, closing";
// The file-log lines differ from the category-log lines, so each test counts the two logs
// separately.
const char* const kMismatchFileLine = "[local] 近接 viewer 認証NG (proof 不一致)";
const char* const kAuthedFileLine = "[local] 近接 viewer 接続 + 相互認証OK";

// ordered_json keeps keys in document order, so the result checks field order as well as presence.
// A plain json object would sort the keys. Parsing text that is not JSON throws, which fails the
// test.
std::vector<std::string> keysOf(const std::string& json) {
  std::vector<std::string> keys;
  const auto object = nlohmann::ordered_json::parse(json);
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Builds the event a decoded message is expected to appear as in a channel's stream.
SignalChannelEvent messageEvent(const tolvek::SignalMessage& m) { return SignalChannelEvent::message(m); }

class LocalSignalingServerTest : public ::testing::Test {
 protected:
  // The file-log length is recorded first so that newFileLog shows only this test's text.
  // ASSERT_NO_FATAL_FAILURE is needed because an ASSERT inside the void helper restart only
  // returns from the helper.
  void SetUp() override {
    fileLogStart_ = fileLogText().size();
    ASSERT_NO_FATAL_FAILURE(restart({}));
  }
  // A new listener with `limits` in place of the running one.
  void restart(const kestrune::LanConnectionLimits& limits) {
    // The old server is destroyed before the new one is built, so two listeners never exist at
    // once.
    server.reset();
    server = std::make_unique<LocalSignalingServer>(sessionId, secret, limits);
    // The callback receives the base SignalChannel, and the cast relies on this server handing out
    // LocalSignalChannel. Channels are stored in arrival order, which waitForChannel depends on.
    server->setOnViewerChannel([this](std::shared_ptr<kestrune::SignalChannel> channel) {
      channels.push_back(std::static_pointer_cast<LocalSignalChannel>(std::move(channel)));
    });
    server->start();
    ASSERT_TRUE(server->isListening());
  }
  void TearDown() override {
    // Each channel is closed while the server still exists, and only then is the server destroyed.
    for (auto& c : channels) c->close();
    channels.clear();
    server.reset();
    // Objects queued with deleteLater are normally destroyed by an event loop. Sending the posted
    // DeferredDelete events here destroys them before the next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  uint16_t port() const { return server->port(); }
  // File-log text written since the test started.
  std::string newFileLog() const { return fileLogText().substr(fileLogStart_); }
  // count is 1-based. The helper waits until at least count channels have arrived, returns the
  // count-th one, and returns null if spinUntil gives up.
  std::shared_ptr<LocalSignalChannel> waitForChannel(size_t count) {
    if (!spinUntil([&] { return channels.size() >= count; })) return nullptr;
    return channels[count - 1];
  }
  // Runs the viewer's side of the handshake; returns the channel the session got for it.
  template <class Client>
  std::shared_ptr<LocalSignalChannel> admit(Client& client) {
    // The target is computed before the handshake starts. For example, with two channels already
    // stored, count is 3 and channels[2] is returned.
    const size_t count = channels.size() + 1;
    if (!client.authenticate(secret)) return nullptr;
    return waitForChannel(count);
  }

  // Each test gets its own secret, and sessionId is derived from it.
  const std::string secret = tolvek::Pairing::generateSecret();
  const std::string sessionId = tolvek::Pairing::deriveSessionId(secret);
  testsupport::LogCapture logs;
  std::unique_ptr<LocalSignalingServer> server;
  std::vector<std::shared_ptr<LocalSignalChannel>> channels;

 private:
  // Offset into the file-log text at SetUp; newFileLog cuts everything before it.
  size_t fileLogStart_ = 0;
};

TEST_F(LocalSignalingServerTest, AuthenticatedViewerExchangesMessagesBothWays) {
  Viewer viewer(port());
  ASSERT_TRUE(viewer.authenticate(secret)) << viewer.failure;
  // The chal frame must carry exactly "t" then "n", and the ok frame exactly "t" then "p", in that
  // order.
  EXPECT_EQ(keysOf(viewer.chalText), (std::vector<std::string>{"t", "n"}));
  EXPECT_EQ(keysOf(viewer.okText), (std::vector<std::string>{"t", "p"}));

  auto channel = waitForChannel(1);
  ASSERT_TRUE(channel);
  EXPECT_TRUE(channel->isAuthenticated());
  EXPECT_EQ(channel->label(), "local");
  EXPECT_TRUE(channel->isLocal());
  // seen fills as the channel's stream delivers events, and its first entry is viewerReady.
  auto seen = collectEvents(*channel);

  const sig::Answer answer{"v=0\r\na=rtpmap:96 H264/90000\r\n"};
  const sig::Ice ice{"candidate:1 1 UDP 2122260223 127.0.0.1 50000 typ host", "0", 0};
  viewer.sendText(tolvek::encodeSignalMessage(answer));
  viewer.sendText(tolvek::encodeSignalMessage(ice));
  // Three events are expected: viewerReady, then the two messages in the order they were sent.
  ASSERT_TRUE(spinUntil([&] { return seen->events.size() >= 3; }));
  EXPECT_EQ(seen->events, (std::vector<SignalChannelEvent>{SignalChannelEvent::viewerReady(),
                                                           messageEvent(answer), messageEvent(ice)}));

  const sig::Offer offer{"v=0\r\na=fmtp:96 profile-level-id=42e01f\r\n"};
  // The opposite direction: a message sent by the host must decode on the viewer's side to the
  // same message.
  channel->send(offer);
  auto received = viewer.nextText();
  ASSERT_TRUE(received);
  auto decoded = tolvek::decodeSignalMessage(*received);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, tolvek::SignalMessage(offer));

  // Exactly one authenticated line is expected in each log for one handshake.
  EXPECT_EQ(logs.count(kCategory, kAuthedLine), 1);
  const std::string fileLog = newFileLog();
  EXPECT_EQ(occurrences(fileLog, kAuthedFileLine), 1);
  // The secret stays in the proofs.
  for (const auto& line : logs.lines()) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
  EXPECT_EQ(fileLog.find(secret), std::string::npos);
  // The raw chal and ok texts are checked as well, so the secret appears neither in a log nor on
  // the wire.
  for (const auto& text : {viewer.chalText, viewer.okText}) EXPECT_EQ(text.find(secret), std::string::npos);
}

// Each bad first message ends the connection with no byte after "chal" (not even a close
// frame) and the channel never reaches the session.
TEST_F(LocalSignalingServerTest, BadFirstMessageClosesWithoutReply) {
  struct Case {
    const char* name;
    std::function<std::string(const Handshake&)> firstMessage;
    bool mismatch;  // else an unexpected frame
  };
  const std::string otherSecret = tolvek::Pairing::generateSecret();
  // Each case builds its first message from the nonces that h took from the real chal. Only the
  // proof, the label, the type or the shape is changed.
  const std::vector<Case> cases = {
      {"proof made with another secret",
       [&](const Handshake& h) {
         return LocalAuth::encodeFrame(
             {"resp", h.viewerNonce,
              LocalAuth::proof(otherSecret, LocalAuth::viewerLabel, h.hostNonce, h.viewerNonce)});
       },
       true},
      {"host-label proof sent back as the viewer's",
       [&](const Handshake& h) {
         return LocalAuth::encodeFrame(
             {"resp", h.viewerNonce,
              LocalAuth::proof(secret, LocalAuth::hostLabel, h.hostNonce, h.viewerNonce)});
       },
       true},
      {"proof for a different host nonce",
       [&](const Handshake& h) {
         // A freshly drawn nonce stands in for the host's, so the proof is valid in form but bound
         // to the wrong challenge.
         const auto staleHostNonce = LocalAuth::randomNonce();
         return LocalAuth::encodeFrame(
             {"resp", h.viewerNonce,
              LocalAuth::proof(secret, LocalAuth::viewerLabel, staleHostNonce, h.viewerNonce)});
       },
       true},
      {"a signaling message",
       [](const Handshake&) { return tolvek::encodeSignalMessage(sig::Answer{"v=0"}); }, false},
      {"resp without p",
       [](const Handshake& h) {
         // The type is right but "p" is absent. This is logged as an unexpected frame, not as a
         // mismatch.
         return LocalAuth::encodeFrame({"resp", h.viewerNonce, std::nullopt});
       },
       false},
      {"resp without n",
       [&](const Handshake& h) {
         return LocalAuth::encodeFrame(
             {"resp", std::nullopt,
              LocalAuth::proof(secret, LocalAuth::viewerLabel, h.hostNonce, h.viewerNonce)});
       },
       false},
      {"right proof under t=ok",
       [&](const Handshake& h) {
         // The proof is correct but sits under type "ok". The type is checked before the proof, so
         // this counts as unexpected.
         return LocalAuth::encodeFrame(
             {"ok", h.viewerNonce,
              LocalAuth::proof(secret, LocalAuth::viewerLabel, h.hostNonce, h.viewerNonce)});
       },
       false},
      {"not JSON", [](const Handshake&) { return std::string("hello"); }, false},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    // The file log is not cleared between cases, so mismatches are counted as a difference from
    // this starting value.
    const size_t fileMismatchesBefore = occurrences(newFileLog(), kMismatchFileLine);

    RawClient client(port());
    ASSERT_TRUE(client.upgrade());
    auto chal = client.nextFrame();
    ASSERT_TRUE(chal);
    Handshake h;
    std::string unusedResp;
    // respond parses the chal and fills h's nonces. Its correct answer is thrown away because each
    // case sends its own first message.
    ASSERT_TRUE(h.respond(chal->payload, secret, &unusedResp));
    client.sendText(c.firstMessage(h));

    ASSERT_TRUE(client.waitClosed());
    // An empty unread buffer after close shows that the host sent nothing at all, not even a close
    // frame.
    EXPECT_EQ(client.unread(), "") << "the host answered a failed handshake";
    // Mismatch cases log only the mismatch line, and every other case logs only the
    // unexpected-frame line.
    EXPECT_EQ(logs.count(kCategory, kMismatchLine), c.mismatch ? 1 : 0);
    EXPECT_EQ(logs.count(kCategory, kUnexpectedLine), c.mismatch ? 0 : 1);
    EXPECT_EQ(occurrences(newFileLog(), kMismatchFileLine) - fileMismatchesBefore, c.mismatch ? 1u : 0u);
    EXPECT_EQ(logs.count(kCategory, kAuthedLine), 0);
  }
  // None of the eight connections produced a channel.
  EXPECT_TRUE(channels.empty());
}

// What counts as the first message is its content, whatever the opcode; empty ones do not count.
TEST_F(LocalSignalingServerTest, FirstNonEmptyMessageIsTheResponseWhateverItsOpcode) {
  struct Case {
    const char* name;
    int emptyOpcode;  // 0: no empty message before the response
    int respOpcode;
  };
  // The first two cases send the response as text and as binary. The last two send an empty frame
  // before it, which must be skipped rather than read as the response.
  for (const Case& c :
       {Case{"text", 0, 0x1}, Case{"binary", 0, 0x2}, Case{"after an empty text message", 0x1, 0x1},
        Case{"after an empty binary message", 0x2, 0x1}}) {
    SCOPED_TRACE(c.name);
    RawClient client(port());
    ASSERT_TRUE(client.upgrade());
    auto chal = client.nextFrame();
    ASSERT_TRUE(chal);
    std::string resp;
    ASSERT_TRUE(client.handshake.respond(chal->payload, secret, &resp));
    if (c.emptyOpcode) client.sendFrame(c.emptyOpcode, "");
    client.sendFrame(c.respOpcode, resp);
    auto ok = client.nextFrame();
    ASSERT_TRUE(ok);
    EXPECT_TRUE(client.handshake.acceptsOk(ok->payload, secret)) << ok->payload;
  }
  // Each of the four cases finished the handshake, so four channels are expected.
  EXPECT_TRUE(spinUntil([&] { return channels.size() == 4; }));
}

TEST_F(LocalSignalingServerTest, SilentViewerGetsChalAndStaysConnectedUnreported) {
  RawClient silent(port());
  ASSERT_TRUE(silent.upgrade());
  auto chal = silent.nextFrame();
  ASSERT_TRUE(chal);
  auto frame = LocalAuth::decodeFrame(chal->payload);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->t, "chal");
  ASSERT_TRUE(frame->n);
  // The host nonce in chal is 24 characters long.
  EXPECT_EQ(frame->n->size(), 24u);

  // A full handshake of another viewer meanwhile shows the host kept working.
  Viewer other(port());
  ASSERT_TRUE(admit(other)) << other.failure;
  // Each connection gets its own host nonce, so the silent client's chal cannot be replayed for
  // the other viewer.
  EXPECT_NE(other.handshake.hostNonce, *frame->n);

  EXPECT_FALSE(silent.closed());
  EXPECT_EQ(silent.unread(), "");
  EXPECT_EQ(channels.size(), 1u);
  // A client that only stays quiet produces no "local auth" line.
  EXPECT_EQ(logs.count(kCategory, "local auth"), 0);
}

TEST_F(LocalSignalingServerTest, TwoViewersOneAfterTheOtherBothReachTheSession) {
  Viewer first(port());
  ASSERT_TRUE(admit(first)) << first.failure;
  // The first viewer disconnects fully before the second connects, so this checks that the server
  // accepts again after a channel has ended.
  first.socket().close();
  ASSERT_TRUE(first.waitDisconnected());

  Viewer second(port());
  ASSERT_TRUE(admit(second)) << second.failure;
  EXPECT_NE(channels[0], channels[1]);
  EXPECT_EQ(logs.count(kCategory, kAuthedLine), 2);
}

TEST_F(LocalSignalingServerTest, ViewerLeavingEndsTheStreamWithConnectionClosed) {
  struct Case {
    const char* name;
    bool closeFrame;
  };
  for (const Case& c : {Case{"WebSocket close", true}, Case{"TCP end without a close frame", false}}) {
    SCOPED_TRACE(c.name);
    // Only one of the two optionals is filled per case, so one code path serves both client types.
    std::optional<Viewer> viewer;
    std::optional<RawClient> raw;
    std::shared_ptr<LocalSignalChannel> channel;
    if (c.closeFrame) {
      channel = admit(viewer.emplace(port()));
    } else {
      channel = admit(raw.emplace(port()));
    }
    ASSERT_TRUE(channel);
    auto seen = collectEvents(*channel);

    // Case one ends with a WebSocket close, case two with a bare TCP drop. Both must produce the
    // same viewerGone reason.
    if (viewer) viewer->socket().close();
    if (raw) raw->dropTcp();

    ASSERT_TRUE(spinUntil([&] { return seen->ended; }));
    EXPECT_EQ(seen->events,
              (std::vector<SignalChannelEvent>{SignalChannelEvent::viewerReady(),
                                               SignalChannelEvent::viewerGone("connection closed")}));
  }
}

// A phone that left the network without closing its socket answers no pings; a viewer that is
// there answers them at the protocol level, also while it has nothing to say.
TEST_F(LocalSignalingServerTest, AuthenticatedViewerThatAnswersNoPingsIsGoneAfterTheDeadline) {
  using namespace std::chrono_literals;
  // With a 300 ms interval and a 3 s deadline, roughly ten pings go out before the deadline
  // passes. The check below asks for at least two to allow for timing.
  server->setKeepaliveTiming({.pingInterval = 300ms, .deadline = 3s});
  RawClient vanished(port());
  Viewer present(port());
  auto vanishedChannel = admit(vanished);
  ASSERT_TRUE(vanishedChannel);
  auto presentChannel = admit(present);
  ASSERT_TRUE(presentChannel) << present.failure;
  auto vanishedSeen = collectEvents(*vanishedChannel);
  auto presentSeen = collectEvents(*presentChannel);

  ASSERT_TRUE(spinUntil([&] { return vanishedSeen->ended; }));
  // The reason text carries the deadline in seconds, so here it reads "3s".
  EXPECT_EQ(vanishedSeen->events,
            (std::vector<SignalChannelEvent>{SignalChannelEvent::viewerReady(),
                                             SignalChannelEvent::viewerGone("ping timeout (3s)")}));
  EXPECT_TRUE(vanished.waitClosed());
  // It was asked before it was given up.
  int pings = 0;
  while (std::optional<RawClient::Frame> frame = vanished.nextFrame()) pings += frame->opcode == 0x9 ? 1 : 0;
  EXPECT_GE(pings, 2);

  // Twice the deadline later the one that answers is still there.
  spinUntil([] { return false; }, 6000);
  EXPECT_FALSE(presentSeen->ended);
  EXPECT_EQ(presentSeen->events, std::vector<SignalChannelEvent>{SignalChannelEvent::viewerReady()});
  EXPECT_FALSE(present.disconnected());
}

// Nothing is lost between "ok" and the session's first events() call, not even the viewer's
// departure: the stream then replays it after viewerReady.
TEST_F(LocalSignalingServerTest, EventsBeforeTheSessionListensAreKept) {
  // collectEvents is called only after the viewer has already left, so anything seen must have
  // been buffered.
  RawClient viewer(port());
  auto channel = admit(viewer);
  ASSERT_TRUE(channel);

  const sig::PeerJoined early{"viewer"};
  viewer.sendText(tolvek::encodeSignalMessage(early));
  // A close frame whose payload is a two-byte status code.
  viewer.sendFrame(0x8, "\x03\xe8");
  // The host echoes the close only after it has read everything sent before it.
  auto echo = viewer.nextFrame();
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->opcode, 0x8);
  ASSERT_TRUE(viewer.waitClosed());

  // This is the first events() call. It must replay viewerReady, the early message and the
  // departure, in that order.
  auto seen = collectEvents(*channel);
  ASSERT_TRUE(spinUntil([&] { return seen->ended; }));
  EXPECT_EQ(seen->events,
            (std::vector<SignalChannelEvent>{SignalChannelEvent::viewerReady(), messageEvent(early),
                                             SignalChannelEvent::viewerGone("connection closed")}));
}

TEST_F(LocalSignalingServerTest, UndecodableMessagesAreDroppedAndReceivingContinues) {
  RawClient client(port());
  auto channel = admit(client);
  ASSERT_TRUE(channel);
  auto seen = collectEvents(*channel);

  // Only the last two sends decode as signal messages, one as text and one as binary. Everything
  // before them must be dropped without an event and without ending the connection.
  client.sendText("not json");
  client.sendText(R"({"type":"Offer","sdp":"v=0"})");
  client.sendText(R"({"t":"resp","n":"x","p":"y"})");
  client.sendText("");
  client.sendFrame(0x2, "\xff\xfe");
  client.sendText(tolvek::encodeSignalMessage(sig::Reset{}));
  client.sendFrame(0x2, tolvek::encodeSignalMessage(sig::Waiting{}));

  ASSERT_TRUE(spinUntil([&] { return seen->events.size() >= 3; }));
  EXPECT_EQ(seen->events,
            (std::vector<SignalChannelEvent>{SignalChannelEvent::viewerReady(), messageEvent(sig::Reset{}),
                                             messageEvent(sig::Waiting{})}));
  // The connection is still open after all the bad messages.
  EXPECT_FALSE(client.closed());
}

TEST_F(LocalSignalingServerTest, CloseFromAnotherThreadEndsConnectionAndStream) {
  Viewer viewer(port());
  auto channel = admit(viewer);
  ASSERT_TRUE(channel) << viewer.failure;
  auto seen = collectEvents(*channel);
  ASSERT_TRUE(spinUntil([&] { return !seen->events.empty(); }));

  // close is called twice from another thread and once more from the test thread. It must tolerate
  // repeats and calls from off the owning thread.
  std::thread([channel] {
    channel->close();
    channel->close();
  }).join();
  channel->close();

  ASSERT_TRUE(spinUntil([&] { return seen->ended; }));
  EXPECT_TRUE(viewer.waitDisconnected());
  // A close made by the host side ends the stream without adding a viewerGone event.
  EXPECT_EQ(seen->events, std::vector<SignalChannelEvent>{SignalChannelEvent::viewerReady()});
}

TEST_F(LocalSignalingServerTest, DroppingTheStreamClosesTheChannel) {
  Viewer viewer(port());
  auto channel = admit(viewer);
  ASSERT_TRUE(channel) << viewer.failure;
  { auto stream = channel->events(); }
  EXPECT_TRUE(viewer.waitDisconnected());
}

TEST_F(LocalSignalingServerTest, StopKeepsAcceptedChannelsAndFreesThePort) {
  Viewer viewer(port());
  auto channel = admit(viewer);
  ASSERT_TRUE(channel) << viewer.failure;
  auto seen = collectEvents(*channel);
  const uint16_t oldPort = port();

  server->stop();
  EXPECT_FALSE(server->isListening());
  // After stop, port() reports 0, and a fresh QTcpServer can bind the old port again.
  EXPECT_EQ(server->port(), 0);
  {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::Any, oldPort)) << "the listener still holds its port";
  }

  // The channel accepted before stop still carries messages both ways.
  const sig::Answer answer{"v=0"};
  viewer.sendText(tolvek::encodeSignalMessage(answer));
  ASSERT_TRUE(spinUntil([&] { return seen->events.size() >= 2; }));
  EXPECT_EQ(seen->events[1], messageEvent(answer));
  channel->send(sig::Reset{});
  auto received = viewer.nextText();
  ASSERT_TRUE(received);
  EXPECT_EQ(*tolvek::decodeSignalMessage(*received), tolvek::SignalMessage(sig::Reset{}));

  // start after stop listens again, and port() is read anew for the next viewer.
  server->start();
  ASSERT_TRUE(server->isListening());
  Viewer next(port());
  ASSERT_TRUE(admit(next)) << next.failure;
}

TEST_F(LocalSignalingServerTest, StartingTwiceKeepsOneListener) {
  const uint16_t first = port();
  // A second start is ignored: the port is unchanged and the listening line is logged only once.
  server->start();
  EXPECT_EQ(port(), first);
  EXPECT_EQ(logs.count(kCategory, "local signaling listening + Bonjour advertising"), 1);

  Viewer viewer(port());
  ASSERT_TRUE(admit(viewer)) << viewer.failure;
}

// Connections that have not proved the secret are bounded: in time, per source address, in
// number overall (the oldest makes room) and in message size.
class LocalSignalingLimitsTest : public LocalSignalingServerTest {
 protected:
  // A client from `source` that got its "chal" and then says nothing; null when refused.
  std::unique_ptr<RawClient> silentAfterChal(const QString& source) {
    // The client connects from the given source address, which lets the per-address limits be
    // tested on loopback.
    auto client = std::make_unique<RawClient>(port(), source);
    if (!client->upgrade()) return nullptr;
    auto chal = client->nextFrame();
    // Returns null unless the first frame's payload contains "chal". A refused connection
    // therefore counts as a failure.
    if (!chal || chal->payload.find("\"chal\"") == std::string::npos) return nullptr;
    return client;
  }
  // Answers "chal" with a proof made from another secret; returns once the host has closed.
  bool sendWrongProof() {
    RawClient client(port());
    if (!client.upgrade()) return false;
    auto chal = client.nextFrame();
    std::string resp;
    // The proof is made from a freshly generated secret, so the host must reject it. The helper
    // returns true only once the host has closed.
    if (!chal || !client.handshake.respond(chal->payload, tolvek::Pairing::generateSecret(), &resp))
      return false;
    client.sendText(resp);
    return client.waitClosed();
  }
};

TEST_F(LocalSignalingLimitsTest, HandshakeDeadlineClosesWhoeverHasNotAnswered) {
  const auto deadline = std::chrono::milliseconds(2000);
  ASSERT_NO_FATAL_FAILURE(restart({.handshakeDeadline = deadline}));

  // The viewer authenticates before the others connect; their deadlines all end after its own.
  Viewer viewer(port());
  auto channel = admit(viewer);
  ASSERT_TRUE(channel) << viewer.failure;
  auto seen = collectEvents(*channel);

  struct Case {
    const char* name;
    std::function<void(RawClient&)> act;
  };
  // A hand-written upgrade request. The second case sends only its first 40 characters, so the
  // headers never end.
  const std::string upgrade =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  const std::vector<Case> cases = {
      {"silent TCP connection", [](RawClient& c) { ASSERT_TRUE(c.waitConnected()); }},
      {"upgrade request cut short",
       [&](RawClient& c) {
         ASSERT_TRUE(c.waitConnected());
         c.sendRaw(upgrade.substr(0, 40));
       }},
      {"silent after chal",
       [](RawClient& c) {
         ASSERT_TRUE(c.upgrade());
         ASSERT_TRUE(c.nextFrame());
       }},
      {"half a resp after chal",
       [](RawClient& c) {
         ASSERT_TRUE(c.upgrade());
         ASSERT_TRUE(c.nextFrame());
         // Three bytes of a text frame header whose extended length is cut off, so the host cannot
         // finish reading the frame.
         c.sendRaw(std::string("\x81\xfe\x01", 3));
       }},
  };
  std::vector<std::unique_ptr<RawClient>> clients;
  // All four clients start before any waiting begins, so their deadlines run at the same time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clients.push_back(std::make_unique<RawClient>(port()));
    c.act(*clients.back());
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_TRUE(clients[i]->waitClosed()) << "still open after the deadline";
    EXPECT_EQ(clients[i]->unread(), "") << "the host answered a handshake that ran out of time";
  }
  // One "no answer in time" line is expected per case.
  EXPECT_EQ(logs.count(kCategory, "local auth: no answer in time, closing"), int(cases.size()));

  // The authenticated viewer has no deadline: it is still connected and served.
  EXPECT_FALSE(viewer.disconnected());
  const sig::Answer answer{"v=0"};
  viewer.sendText(tolvek::encodeSignalMessage(answer));
  ASSERT_TRUE(spinUntil([&] { return seen->events.size() >= 2; }));
  EXPECT_EQ(seen->events[1], messageEvent(answer));
  // None of the timed-out connections produced a channel; the only one is the viewer's.
  EXPECT_EQ(channels.size(), 1u);
}

TEST_F(LocalSignalingLimitsTest, OneAddressGetsOnlyItsShareOfHandshakes) {
  ASSERT_NO_FATAL_FAILURE(restart({.pendingPerAddress = 2, .pendingOverall = 10}));
  auto first = silentAfterChal("127.0.0.2");
  auto second = silentAfterChal("127.0.0.2");
  ASSERT_TRUE(first && second);

  RawClient refused(port(), "127.0.0.2");
  EXPECT_FALSE(refused.upgrade()) << "a third handshake from the same address was started";
  EXPECT_TRUE(refused.waitClosed());
  EXPECT_EQ(refused.unread(), "");
  EXPECT_EQ(logs.count(kCategory, "local auth: too many handshakes from one address, refusing"), 1);

  // Other addresses are not held up, and nothing of the first two was closed for them.
  Viewer viewer(port());
  ASSERT_TRUE(admit(viewer)) << viewer.failure;
  EXPECT_FALSE(first->closed());
  EXPECT_FALSE(second->closed());

  // A handshake that ends gives its slot back.
  first->dropTcp();
  std::unique_ptr<RawClient> again;
  // The slot is freed asynchronously after the TCP drop, so the connection is retried up to 100
  // times.
  for (int attempt = 0; attempt < 100 && !again; ++attempt) again = silentAfterChal("127.0.0.2");
  EXPECT_TRUE(again) << "the slot of the ended handshake was not given back";

  // Authenticated viewers do not count against their address.
  std::vector<std::unique_ptr<RawClient>> authed;
  for (int i = 0; i < 2; ++i) {
    authed.push_back(std::make_unique<RawClient>(port(), "127.0.0.3"));
    ASSERT_TRUE(admit(*authed.back()));
  }
  auto third = silentAfterChal("127.0.0.3");
  auto fourth = silentAfterChal("127.0.0.3");
  EXPECT_TRUE(third && fourth);
}

TEST_F(LocalSignalingLimitsTest, FullTableClosesTheOldestHandshakeForTheNewest) {
  ASSERT_NO_FATAL_FAILURE(restart({.pendingPerAddress = 8, .pendingOverall = 3}));
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    waiting.push_back(silentAfterChal(source));
    ASSERT_TRUE(waiting.back()) << source;
  }

  // The table is full, yet a real viewer gets in: the oldest handshake makes room.
  Viewer viewer(port());
  ASSERT_TRUE(admit(viewer)) << viewer.failure;
  EXPECT_TRUE(waiting[0]->waitClosed());
  EXPECT_EQ(waiting[0]->unread(), "");
  EXPECT_FALSE(waiting[1]->closed());
  EXPECT_FALSE(waiting[2]->closed());

  // The viewer left the table on authentication; the next two arrivals fill it and close the
  // then oldest, in arrival order.
  waiting.push_back(silentAfterChal("127.0.0.5"));
  ASSERT_TRUE(waiting.back());
  EXPECT_FALSE(waiting[1]->closed());
  waiting.push_back(silentAfterChal("127.0.0.6"));
  ASSERT_TRUE(waiting.back());
  EXPECT_TRUE(waiting[1]->waitClosed());
  EXPECT_FALSE(waiting[2]->closed());
  // Two evictions in total: .2 for the viewer and .3 for .6.
  EXPECT_EQ(logs.count(kCategory, "local auth: too many handshakes, closing the oldest"), 2);
  EXPECT_FALSE(viewer.disconnected());
}

// Before "ok" a message bigger than a "resp" is refused from its header (close code 1009); after
// it, messages up to the authenticated cap go through.
TEST_F(LocalSignalingLimitsTest, MessagesAreSmallUntilTheViewerHasAuthenticated) {
  ASSERT_NO_FATAL_FAILURE(restart({.preAuthMessageBytes = 4096}));
  struct Case {
    const char* name;
    size_t nonceBytes;
    bool refusedForSize;  // else read and refused as a wrong proof
  };
  // A 3000-byte nonce keeps the frame under the 4096-byte limit, so the host reads it and rejects
  // the proof. A 5000-byte nonce goes over, so the frame is refused on size and no mismatch line
  // is logged.
  for (const Case& c : {Case{"resp of about 3 KiB", 3000, false}, Case{"resp of about 5 KiB", 5000, true}}) {
    SCOPED_TRACE(c.name);
    logs.clear();
    RawClient client(port());
    ASSERT_TRUE(client.upgrade());
    ASSERT_TRUE(client.nextFrame());
    client.sendText(LocalAuth::encodeFrame({"resp", std::string(c.nonceBytes, 'n'), "AAAA"}));
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(logs.count(kCategory, kMismatchLine), c.refusedForSize ? 0 : 1);
    if (c.refusedForSize) {
      auto close = client.nextFrame();
      ASSERT_TRUE(close);
      EXPECT_EQ(close->opcode, 0x8);
      // The close payload starts with the status code as two big-endian bytes.
      EXPECT_EQ(close->payload.substr(0, 2), std::string("\x03\xf1", 2))
          << "close code 1009, message too big";
    }
  }

  RawClient viewer(port());
  auto channel = admit(viewer);
  ASSERT_TRUE(channel);
  auto seen = collectEvents(*channel);
  // 200 << 10 is 204800 characters, far above the 4096 pre-auth limit, yet it passes once the
  // viewer has authenticated.
  const sig::Answer big{"v=0\r\n" + std::string(200 << 10, 'a')};
  viewer.sendText(tolvek::encodeSignalMessage(big));
  ASSERT_TRUE(spinUntil([&] { return seen->events.size() >= 2; }));
  EXPECT_EQ(seen->events[1], messageEvent(big));
  EXPECT_FALSE(viewer.closed());
}

// The secret admits a browser, whatever page it says it comes from; the origin admits nobody.
TEST_F(LocalSignalingLimitsTest, BrowserOriginIsNeitherNeededNorEnough) {
  // The Viewer sends an Origin header and is admitted on its proof alone.
  Viewer browser(port(), QStringLiteral("https://pages.example.org"));
  ASSERT_TRUE(admit(browser)) << browser.failure;

  RawClient stranger(port());
  ASSERT_TRUE(stranger.upgrade());
  ASSERT_TRUE(stranger.nextFrame());
  // A made-up proof with a well-formed shape. It must be closed without producing a channel.
  stranger.sendText(R"({"t":"resp","n":"AAAAAAAAAAAAAAAAAAAAAA==","p":"AAAA"})");
  EXPECT_TRUE(stranger.waitClosed());
  EXPECT_EQ(channels.size(), 1u);
}

// Strangers decide how many handshakes fail, so only the first lines of a period are written;
// the rest come back as one count.
TEST_F(LocalSignalingLimitsTest, FailedHandshakeLinesAreCappedAndSummedUp) {
  ASSERT_NO_FATAL_FAILURE(restart({.failureLinesPerPeriod = 3, .failureLogPeriod = std::chrono::hours(1)}));
  const size_t fileMismatchesBefore = occurrences(newFileLog(), kMismatchFileLine);
  // Seven failures against a cap of three per period: three are logged and four are held back for
  // the summary.
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(sendWrongProof());
  EXPECT_EQ(logs.count(kCategory, kMismatchLine), 3);
  EXPECT_EQ(occurrences(newFileLog(), kMismatchFileLine) - fileMismatchesBefore, 3u);
  EXPECT_EQ(logs.count(kCategory, "local auth: 4 more failed handshakes"), 0) << "the period has not ended";

  // Stopping ends the period: the count is not lost.
  server->stop();
  // stop ends the period, so the held-back count of 4 is written to both logs.
  EXPECT_EQ(logs.count(kCategory, "local auth: 4 more failed handshakes not logged one by one"), 1);
  EXPECT_EQ(occurrences(newFileLog(), "[local] 近接 viewer 認証NG 他 4 件"), 1);

  // A period ends by itself, too.
  logs.clear();
  ASSERT_NO_FATAL_FAILURE(
      restart({.failureLinesPerPeriod = 1, .failureLogPeriod = std::chrono::milliseconds(2000)}));
  int sent = 0;
  // With one line per 2 s period, the loop sends wrong proofs until one goes unlogged. Typically
  // the first is logged and the second is not, so the loop ends with sent at 2 and the logged
  // count at 1.
  while (sent < 50 && logs.count(kCategory, kMismatchLine) == sent) {
    ASSERT_TRUE(sendWrongProof());
    ++sent;
  }
  ASSERT_LT(logs.count(kCategory, kMismatchLine), sent) << "no wrong proof was left out";
  // Once the 2 s period runs out by itself, the summary reports the one failure that was left out.
  EXPECT_TRUE(spinUntil([&] { return logs.count(kCategory, "local auth: 1 more failed handshakes") == 1; }));
}

}  // namespace

// The entry point goes through lantest::runTests instead of the default gtest main.
int main(int argc, char** argv) { return lantest::runTests(argc, argv); }
