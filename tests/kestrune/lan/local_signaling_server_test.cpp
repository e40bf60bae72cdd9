// The LAN listener against real WebSocket clients on loopback: handshake, bad first frames,
// message flow both ways, and how a channel ends.
#include "kestrune/lan/local_signaling_server.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTemporaryDir>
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

const char* const kCategory = "local-signaling";
const char* const kAuthedLine = "local viewer authenticated (challenge-response)";
const char* const kUnexpectedLine = "local auth: unexpected frame, closing";
const char* const kMismatchLine = "local auth: viewer proof mismatch, closing";
const char* const kMismatchFileLine = "[local] 近接 viewer 認証NG (proof 不一致)";
const char* const kAuthedFileLine = "[local] 近接 viewer 接続 + 相互認証OK";

std::vector<std::string> keysOf(const std::string& json) {
  std::vector<std::string> keys;
  const auto object = nlohmann::ordered_json::parse(json);
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

SignalChannelEvent messageEvent(const tolvek::SignalMessage& m) { return SignalChannelEvent::message(m); }

class LocalSignalingServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fileLogStart_ = fileLogText().size();
    server->setOnViewerChannel([this](std::shared_ptr<kestrune::SignalChannel> channel) {
      channels.push_back(std::static_pointer_cast<LocalSignalChannel>(std::move(channel)));
    });
    server->start();
    ASSERT_TRUE(server->isListening());
  }
  void TearDown() override {
    for (auto& c : channels) c->close();
    channels.clear();
    server.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  uint16_t port() const { return server->port(); }
  // File-log text written since the test started.
  std::string newFileLog() const { return fileLogText().substr(fileLogStart_); }
  std::shared_ptr<LocalSignalChannel> waitForChannel(size_t count) {
    if (!spinUntil([&] { return channels.size() >= count; })) return nullptr;
    return channels[count - 1];
  }
  // Runs the viewer's side of the handshake; returns the channel the session got for it.
  template <class Client>
  std::shared_ptr<LocalSignalChannel> admit(Client& client) {
    const size_t count = channels.size() + 1;
    if (!client.authenticate(secret)) return nullptr;
    return waitForChannel(count);
  }

  const std::string secret = tolvek::Pairing::generateSecret();
  const std::string sessionId = tolvek::Pairing::deriveSessionId(secret);
  testsupport::LogCapture logs;
  std::unique_ptr<LocalSignalingServer> server = std::make_unique<LocalSignalingServer>(sessionId, secret);
  std::vector<std::shared_ptr<LocalSignalChannel>> channels;

 private:
  size_t fileLogStart_ = 0;
};

TEST_F(LocalSignalingServerTest, AuthenticatedViewerExchangesMessagesBothWays) {
  Viewer viewer(port());
  ASSERT_TRUE(viewer.authenticate(secret)) << viewer.failure;
  EXPECT_EQ(keysOf(viewer.chalText), (std::vector<std::string>{"t", "n"}));
  EXPECT_EQ(keysOf(viewer.okText), (std::vector<std::string>{"t", "p"}));

  auto channel = waitForChannel(1);
  ASSERT_TRUE(channel);
  EXPECT_TRUE(channel->isAuthenticated());
  EXPECT_EQ(channel->label(), "local");
  EXPECT_TRUE(channel->isLocal());
  auto seen = collectEvents(*channel);

  const sig::Answer answer{"v=0\r\na=rtpmap:96 H264/90000\r\n"};
  const sig::Ice ice{"candidate:1 1 UDP 2122260223 127.0.0.1 50000 typ host", "0", 0};
  viewer.sendText(tolvek::encodeSignalMessage(answer));
  viewer.sendText(tolvek::encodeSignalMessage(ice));
  ASSERT_TRUE(spinUntil([&] { return seen->events.size() >= 3; }));
  EXPECT_EQ(seen->events, (std::vector<SignalChannelEvent>{SignalChannelEvent::viewerReady(),
                                                           messageEvent(answer), messageEvent(ice)}));

  const sig::Offer offer{"v=0\r\na=fmtp:96 profile-level-id=42e01f\r\n"};
  channel->send(offer);
  auto received = viewer.nextText();
  ASSERT_TRUE(received);
  auto decoded = tolvek::decodeSignalMessage(*received);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, tolvek::SignalMessage(offer));

  EXPECT_EQ(logs.count(kCategory, kAuthedLine), 1);
  const std::string fileLog = newFileLog();
  EXPECT_EQ(occurrences(fileLog, kAuthedFileLine), 1);
  // The secret stays in the proofs.
  for (const auto& line : logs.lines()) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
  EXPECT_EQ(fileLog.find(secret), std::string::npos);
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
    const size_t fileMismatchesBefore = occurrences(newFileLog(), kMismatchFileLine);

    RawClient client(port());
    ASSERT_TRUE(client.upgrade());
    auto chal = client.nextFrame();
    ASSERT_TRUE(chal);
    Handshake h;
    std::string unusedResp;
    ASSERT_TRUE(h.respond(chal->payload, secret, &unusedResp));
    client.sendText(c.firstMessage(h));

    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.unread(), "") << "the host answered a failed handshake";
    EXPECT_EQ(logs.count(kCategory, kMismatchLine), c.mismatch ? 1 : 0);
    EXPECT_EQ(logs.count(kCategory, kUnexpectedLine), c.mismatch ? 0 : 1);
    EXPECT_EQ(occurrences(newFileLog(), kMismatchFileLine) - fileMismatchesBefore, c.mismatch ? 1u : 0u);
    EXPECT_EQ(logs.count(kCategory, kAuthedLine), 0);
  }
  EXPECT_TRUE(channels.empty());
}

// What counts as the first message is its content, whatever the opcode; empty ones do not count.
TEST_F(LocalSignalingServerTest, FirstNonEmptyMessageIsTheResponseWhateverItsOpcode) {
  struct Case {
    const char* name;
    int emptyOpcode;  // 0: no empty message before the response
    int respOpcode;
  };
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
  EXPECT_EQ(frame->n->size(), 24u);

  // A full handshake of another viewer meanwhile shows the host kept working.
  Viewer other(port());
  ASSERT_TRUE(admit(other)) << other.failure;
  EXPECT_NE(other.handshake.hostNonce, *frame->n);

  EXPECT_FALSE(silent.closed());
  EXPECT_EQ(silent.unread(), "");
  EXPECT_EQ(channels.size(), 1u);
  EXPECT_EQ(logs.count(kCategory, "local auth"), 0);
}

TEST_F(LocalSignalingServerTest, TwoViewersOneAfterTheOtherBothReachTheSession) {
  Viewer first(port());
  ASSERT_TRUE(admit(first)) << first.failure;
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

    if (viewer) viewer->socket().close();
    if (raw) raw->dropTcp();

    ASSERT_TRUE(spinUntil([&] { return seen->ended; }));
    EXPECT_EQ(seen->events,
              (std::vector<SignalChannelEvent>{SignalChannelEvent::viewerReady(),
                                               SignalChannelEvent::viewerGone("connection closed")}));
  }
}

// Nothing is lost between "ok" and the session's first events() call, not even the viewer's
// departure: the stream then replays it after viewerReady.
TEST_F(LocalSignalingServerTest, EventsBeforeTheSessionListensAreKept) {
  RawClient viewer(port());
  auto channel = admit(viewer);
  ASSERT_TRUE(channel);

  const sig::PeerJoined early{"viewer"};
  viewer.sendText(tolvek::encodeSignalMessage(early));
  viewer.sendFrame(0x8, "\x03\xe8");
  // The host echoes the close only after it has read everything sent before it.
  auto echo = viewer.nextFrame();
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->opcode, 0x8);
  ASSERT_TRUE(viewer.waitClosed());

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
  EXPECT_FALSE(client.closed());
}

TEST_F(LocalSignalingServerTest, CloseFromAnotherThreadEndsConnectionAndStream) {
  Viewer viewer(port());
  auto channel = admit(viewer);
  ASSERT_TRUE(channel) << viewer.failure;
  auto seen = collectEvents(*channel);
  ASSERT_TRUE(spinUntil([&] { return !seen->events.empty(); }));

  std::thread([channel] {
    channel->close();
    channel->close();
  }).join();
  channel->close();

  ASSERT_TRUE(spinUntil([&] { return seen->ended; }));
  EXPECT_TRUE(viewer.waitDisconnected());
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
  EXPECT_EQ(server->port(), 0);
  {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::Any, oldPort)) << "the listener still holds its port";
  }

  const sig::Answer answer{"v=0"};
  viewer.sendText(tolvek::encodeSignalMessage(answer));
  ASSERT_TRUE(spinUntil([&] { return seen->events.size() >= 2; }));
  EXPECT_EQ(seen->events[1], messageEvent(answer));
  channel->send(sig::Reset{});
  auto received = viewer.nextText();
  ASSERT_TRUE(received);
  EXPECT_EQ(*tolvek::decodeSignalMessage(*received), tolvek::SignalMessage(sig::Reset{}));

  server->start();
  ASSERT_TRUE(server->isListening());
  Viewer next(port());
  ASSERT_TRUE(admit(next)) << next.failure;
}

TEST_F(LocalSignalingServerTest, StartingTwiceKeepsOneListener) {
  const uint16_t first = port();
  server->start();
  EXPECT_EQ(port(), first);
  EXPECT_EQ(logs.count(kCategory, "local signaling listening + Bonjour advertising"), 1);

  Viewer viewer(port());
  ASSERT_TRUE(admit(viewer)) << viewer.failure;
}

}  // namespace

int main(int argc, char** argv) { return lantest::runTests(argc, argv); }
