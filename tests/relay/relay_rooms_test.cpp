// The relay's rooms: who gets in, presence notices in order, forwarding byte for byte, keep-alive,
// and the kit's own client and fetcher talking to it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>

#include "relay_fixture.h"
#include "tolvek/signaling/manual_clock.h"
#include "tolvek/signaling/signaling_client.h"
#include "tolvek/signaling/turn_credentials_fetcher.h"

using namespace std::chrono_literals;
using testsupport::RoomPeer;
using testsupport::RunningRelay;
using testsupport::spinUntil;
using testsupport::wire;
namespace sig = tolvek::signal;

namespace {

// Two secrets that lead to two separate rooms, one as the intruder and one as the other room.
const std::string kSecret = "cm3fiZ5yCTEzBRLcp77zYW";
const std::string kOtherSecret = "cm2jnN0mFTNrKOMebNajMV";

// The expected notices in wire form, compared as exact strings with what peers receive.
const QString kWaiting = wire(sig::Waiting{});
const QString kViewerJoined = wire(sig::PeerJoined{"viewer"});
const QString kHostJoined = wire(sig::PeerJoined{"host"});
const QString kViewerLeft = wire(sig::PeerLeft{"viewer"});
const QString kHostLeft = wire(sig::PeerLeft{"host"});

using Texts = std::vector<QString>;

TEST(RelayRoomsTest, SecretThatDoesNotDeriveTheSessionIdIsRefused) {
  RunningRelay relay;
  RoomPeer host(relay.roomUrl(kSecret, "host"), kSecret);
  ASSERT_TRUE(host.waitOpen());
  ASSERT_TRUE(host.waitTexts(1));

  // A secret valid for another room must be refused whether it comes as a header or as a
  // subprotocol.
  for (auto auth : {RoomPeer::Auth::header, RoomPeer::Auth::subprotocol}) {
    // The other secret is a valid secret, but of another room.
    RoomPeer intruder(relay.roomUrl(kSecret, "viewer"), kOtherSecret, auth);
    // waitOpen is false once the socket disconnects without ever connecting.
    EXPECT_FALSE(intruder.waitOpen());
  }
  // One more pass of the event loop, so any notice sent to the host about the intruder would
  // already be in host.texts.
  QCoreApplication::processEvents();
  EXPECT_EQ(host.texts, Texts{kWaiting}) << "the host never hears of a refused peer";
}

TEST(RelayRoomsTest, PresenceNoticesFollowJoinsAndLeavesInOrder) {
  RunningRelay relay;
  RoomPeer host(relay.roomUrl(kSecret, "host"), kSecret);
  ASSERT_TRUE(host.waitTexts(1));
  EXPECT_EQ(host.texts, Texts{kWaiting});

  {
    RoomPeer viewer(relay.roomUrl(kSecret, "viewer"), kSecret);
    ASSERT_TRUE(viewer.waitTexts(1));
    ASSERT_TRUE(host.waitTexts(2));
    EXPECT_EQ(viewer.texts, Texts{kHostJoined});
    EXPECT_EQ(host.texts, (Texts{kWaiting, kViewerJoined}));
    // Closing here, inside the block, leads to the host's Left and Waiting notices checked below.
    viewer.socket.close();
  }
  ASSERT_TRUE(host.waitTexts(4));
  EXPECT_EQ(host.texts, (Texts{kWaiting, kViewerJoined, kViewerLeft, kWaiting}));

  // A browser viewer authenticates through the subprotocol list instead of a header.
  RoomPeer again(relay.roomUrl(kSecret, "viewer"), kSecret, RoomPeer::Auth::subprotocol);
  ASSERT_TRUE(again.waitTexts(1));
  // The relay accepts only the "orvane-bearer" entry of the list, never the secret.
  EXPECT_EQ(again.socket.subprotocol(), "orvane-bearer");
  EXPECT_EQ(again.texts, Texts{kHostJoined});
  ASSERT_TRUE(host.waitTexts(5));
  // After its four earlier texts, the host's fifth is the new join.
  EXPECT_EQ(host.texts.back(), kViewerJoined);
}

TEST(RelayRoomsTest, ViewerWaitingFirstIsAnnouncedToTheArrivingHost) {
  RunningRelay relay;
  RoomPeer viewer(relay.roomUrl(kSecret, "viewer"), kSecret);
  ASSERT_TRUE(viewer.waitTexts(1));
  RoomPeer host(relay.roomUrl(kSecret, "host"), kSecret);
  ASSERT_TRUE(host.waitTexts(1));
  ASSERT_TRUE(viewer.waitTexts(2));
  // A host arriving with the viewer already there gets only the join notice, no Waiting.
  EXPECT_EQ(host.texts, Texts{kViewerJoined});
  EXPECT_EQ(viewer.texts, (Texts{kWaiting, kHostJoined}));
}

TEST(RelayRoomsTest, NewerConnectionOfARoleReplacesTheOlderOne) {
  RunningRelay relay;
  RoomPeer host1(relay.roomUrl(kSecret, "host"), kSecret);
  ASSERT_TRUE(host1.waitTexts(1));
  RoomPeer viewer(relay.roomUrl(kSecret, "viewer"), kSecret);
  ASSERT_TRUE(viewer.waitTexts(1));

  RoomPeer host2(relay.roomUrl(kSecret, "host"), kSecret);
  ASSERT_TRUE(host2.waitTexts(1));
  // The older host is closed by the relay, with the code checked below.
  ASSERT_TRUE(spinUntil([&] { return host1.disconnected; }));
  ASSERT_TRUE(viewer.waitTexts(3));
  EXPECT_EQ(host1.closeCode, 4000);
  EXPECT_EQ(host2.texts, Texts{kViewerJoined});
  // The viewer sees the replacement as the host leaving and a host joining again.
  EXPECT_EQ(viewer.texts, (Texts{kHostJoined, kHostLeft, kHostJoined}));
}

TEST(RelayRoomsTest, ForwardsEveryMessageUnchangedOnlyWithinItsRoom) {
  RunningRelay relay;
  RoomPeer host(relay.roomUrl(kSecret, "host"), kSecret);
  RoomPeer viewer(relay.roomUrl(kSecret, "viewer"), kSecret);
  RoomPeer otherHost(relay.roomUrl(kOtherSecret, "host"), kOtherSecret);
  RoomPeer otherViewer(relay.roomUrl(kOtherSecret, "viewer"), kOtherSecret);
  ASSERT_TRUE(host.waitTexts(2) && viewer.waitTexts(1));
  ASSERT_TRUE(otherHost.waitTexts(2) && otherViewer.waitTexts(1));
  // Notices already received are set aside, so the slices below contain only forwarded messages.
  const size_t hostSeen = host.texts.size(), viewerSeen = viewer.texts.size();

  // An escaped slash, irregular spacing, non-ASCII keys and plain non-JSON must all arrive
  // unchanged, so the relay must not parse or re-encode text.
  const Texts fromHost{
      R"({"type":"offer","sdp":"v=0\r\na=rtpmap:96 H264\/90000\r\n"})",
      QString::fromUtf8(
          R"({ "type" : "ice", "candidate":"candidate:1 1 udp 2 127.0.0.1 9 typ host", "é":"ü" })"),
      "not even JSON",
  };
  const Texts fromViewer{R"({"sdp":"v=0","type":"answer"})", R"({"type":"reset"})"};
  // The explicit length is needed because the data starts with a NUL byte, where constructing from
  // a bare char pointer would stop.
  const QByteArray binary("\x00\xff{\"type\":\"reset\"}\x80", 20);
  for (const QString& t : fromHost) host.socket.sendTextMessage(t);
  host.socket.sendBinaryMessage(binary);
  for (const QString& t : fromViewer) viewer.socket.sendTextMessage(t);

  ASSERT_TRUE(viewer.waitTexts(viewerSeen + fromHost.size()));
  ASSERT_TRUE(spinUntil([&] { return viewer.binaries.size() == 1; }));
  ASSERT_TRUE(host.waitTexts(hostSeen + fromViewer.size()));
  EXPECT_EQ(Texts(viewer.texts.begin() + long(viewerSeen), viewer.texts.end()), fromHost);
  EXPECT_EQ(viewer.binaries.front(), binary);
  EXPECT_EQ(Texts(host.texts.begin() + long(hostSeen), host.texts.end()), fromViewer);

  // A message to the other room would have arrived by now, ahead of this round trip.
  otherHost.socket.sendTextMessage("ping through");
  ASSERT_TRUE(otherViewer.waitTexts(2));
  EXPECT_EQ(otherViewer.texts, (Texts{kHostJoined, "ping through"}));
  EXPECT_EQ(otherHost.texts, (Texts{kWaiting, kViewerJoined}));
}

TEST(RelayRoomsTest, PeerSilentForMoreThan90SecondsIsDropped) {
  auto clock = std::make_shared<testsupport::ManualClock>();
  RunningRelay relay({}, clock);
  RoomPeer viewer(relay.roomUrl(kSecret, "viewer"), kSecret);
  ASSERT_TRUE(viewer.waitTexts(1));

  // A host that completes the opening by hand and then never answers a ping.
  QTcpSocket silent;
  QByteArray opening;
  QObject::connect(&silent, &QTcpSocket::readyRead, [&] { opening += silent.readAll(); });
  silent.connectToHost(QHostAddress::LocalHost, relay.port);
  silent.write("GET /v1/rdp/" + QByteArray::fromStdString(tolvek::Pairing::deriveSessionId(kSecret)) +
               "/ws?role=host HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               "Authorization: Bearer " +
               QByteArray::fromStdString(kSecret) + "\r\n\r\n");
  // The viewer's second text, the host joining, shows the relay accepted this socket as the room's
  // host.
  ASSERT_TRUE(viewer.waitTexts(2));
  EXPECT_TRUE(opening.startsWith("HTTP/1.1 101"));

  // Lets the sockets process events during the clock advance, so pings and the drop can happen.
  const auto letSocketsWork = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); };
  clock->advance(90s, letSocketsWork);
  EXPECT_EQ(viewer.texts.size(), 2u) << "not yet: exactly 90 s of silence is allowed";
  clock->advance(5s, letSocketsWork);
  // After 95 s of silence the host is dropped. The viewer gets the host-left notice and a new
  // Waiting.
  ASSERT_TRUE(viewer.waitTexts(4));
  EXPECT_EQ(viewer.texts, (Texts{kWaiting, kHostJoined, kHostLeft, kWaiting}));
  EXPECT_FALSE(viewer.disconnected) << "the viewer answered every ping";
}

// The client is the connection's context, so the lambda stops being called once the client is
// destroyed. `out` must stay alive as long as the client does.
void record(tolvek::SignalingClient* client, std::vector<tolvek::SignalingClient::Event>* out) {
  QObject::connect(client, &tolvek::SignalingClient::event, client,
                   [out](const tolvek::SignalingClient::Event& e) { out->push_back(e); });
}

TEST(RelayRoomsTest, KitClientsMeetThroughTheRelay) {
  using tolvek::SignalingClient;
  using Event = SignalingClient::Event;
  RunningRelay relay;
  const tolvek::PairingPayload pairing(relay.server->baseUrl().toStdString(), kSecret);

  SignalingClient host(QUrl(QString::fromStdString(*pairing.signalingURL("host"))), kSecret);
  SignalingClient viewer(QUrl(QString::fromStdString(*pairing.signalingURL("viewer"))), kSecret);
  std::vector<Event> hostEvents, viewerEvents;
  record(&host, &hostEvents);
  record(&viewer, &viewerEvents);
  host.connect();
  // The host's first two events, connected and Waiting, must both arrive before the viewer
  // connects.
  ASSERT_TRUE(spinUntil([&] { return hostEvents.size() == 2; }));
  viewer.connect();
  ASSERT_TRUE(spinUntil([&] { return hostEvents.size() == 3 && viewerEvents.size() == 2; }));
  EXPECT_EQ(hostEvents, (std::vector<Event>{Event::connected(), Event::message(sig::Waiting{}),
                                            Event::message(sig::PeerJoined{"viewer"})}));

  const tolvek::SignalMessage offer = sig::Offer{"v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\n"};
  std::optional<SignalingClient::SendResult> sent;
  // Started at once; the send result reaches `sent` only as the event loop runs.
  [](SignalingClient* c, tolvek::SignalMessage m,
     std::optional<SignalingClient::SendResult>* out) -> QCoro::Task<> {
    *out = co_await c->send(std::move(m));
  }(&host, offer, &sent);
  ASSERT_TRUE(spinUntil([&] { return viewerEvents.size() == 3; }));
  EXPECT_EQ(sent, SignalingClient::SendResult::sent);
  EXPECT_EQ(viewerEvents.back(), Event::message(offer));

  viewer.close();
  // Closing the viewer gives the host two more events: PeerLeft, then Waiting again.
  ASSERT_TRUE(spinUntil([&] { return hostEvents.size() == 5; }));
  EXPECT_EQ(hostEvents[3], Event::message(sig::PeerLeft{"viewer"}));
  EXPECT_EQ(hostEvents[4], Event::message(sig::Waiting{}));
}

TEST(RelayRoomsTest, FetcherGetsCredentialsFromTheRelay) {
  relay::RelayConfig config;
  config.turn.turnUrls = {"turn:127.0.0.1:3478"};
  config.turn.sharedSecret = "coturn-shared";
  RunningRelay relay(config);
  RoomPeer host(relay.roomUrl(kSecret, "host"), kSecret);  // credentials only while the host is in
  ASSERT_TRUE(host.waitTexts(1));
  tolvek::TurnCredentialsFetcher fetcher;
  std::optional<std::vector<tolvek::IceServer>> servers;
  [](tolvek::TurnCredentialsFetcher* f, tolvek::PairingPayload p,
     std::optional<std::vector<tolvek::IceServer>>* out) -> QCoro::Task<> {
    *out = co_await f->fetch(std::move(p), false, 5.0);
  }(&fetcher, tolvek::PairingPayload(relay.server->baseUrl().toStdString(), kSecret), &servers);
  ASSERT_TRUE(spinUntil([&] { return servers.has_value(); }));
  // No STUN URL is configured here, so the list holds only the TURN entry.
  ASSERT_EQ(servers->size(), 1u);
  EXPECT_EQ(servers->front().urls, std::vector<std::string>{"turn:127.0.0.1:3478"});
  EXPECT_TRUE(servers->front().username.has_value());
}

}  // namespace

int main(int argc, char** argv) {
  // Sockets, the relay and the clients' event handling need an application instance before the
  // tests run.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
