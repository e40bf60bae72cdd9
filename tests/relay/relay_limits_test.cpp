// What one source address may ask of the relay: new rooms and credential requests are rate
// limited per address (an IPv6 /64 counts as one), refilled over a minute.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "relay/source_rate_limit.h"
#include "relay_fixture.h"
#include "tolvek/signaling/manual_clock.h"

using namespace std::chrono_literals;
using testsupport::rawExchange;
using testsupport::RoomPeer;
using testsupport::RunningRelay;
using testsupport::statusOf;

namespace {

// A second loopback address. A socket bound to it counts as another source with a budget of its
// own.
const QHostAddress kOtherSource("127.0.0.2");

// The raw bytes of a host or viewer opening, so tests can read the relay's status line directly,
// for example 101 or 429.
QByteArray roomOpening(const std::string& secret, const char* role) {
  return "GET /v1/rdp/" + QByteArray::fromStdString(tolvek::Pairing::deriveSessionId(secret)) +
         "/ws?role=" + role +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Authorization: Bearer " +
         QByteArray::fromStdString(secret) + "\r\n\r\n";
}

// A non-empty bearer replaces the secret only in the header. credentialsRequest(secret, "wrong")
// therefore reaches the right room with a wrong bearer.
QByteArray credentialsRequest(const std::string& secret, const std::string& bearer = {}) {
  return "POST /v1/rdp/" + QByteArray::fromStdString(tolvek::Pairing::deriveSessionId(secret)) +
         "/turn-credentials HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
         QByteArray::fromStdString(bearer.empty() ? secret : bearer) + "\r\n\r\n";
}

// The status of an opening that may succeed (the relay then keeps the socket open).
int openingStatus(uint16_t port, const QByteArray& request, const QHostAddress& source = {}) {
  // headOnly stops reading once the head is complete. An accepted opening answers 101 and never
  // closes, so waiting for a close would not end.
  return statusOf(rawExchange(port, request, source, true));
}

TEST(SourceRateLimitTest, CountsAnIpv4AddressOrAnIpv6SlashSixtyFourAsOneSource) {
  struct Case {
    const char* first;
    const char* second;
    bool shared;
  };
  const Case cases[] = {
      {"192.0.2.1", "192.0.2.1", true},          {"192.0.2.1", "192.0.2.2", false},
      {"::ffff:192.0.2.1", "192.0.2.1", true},   {"2001:db8::1", "2001:db8::ffff:0:1", true},
      {"2001:db8::1", "2001:db8:0:1::1", false},
  };
  // An arbitrary point well after the clock's epoch, the same for both calls, so no refill happens
  // between them.
  const auto now = tolvek::Clock::TimePoint{} + 1000h;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    // A new limiter per case with a budget of one. The second call is allowed only if it counts as
    // a different source.
    relay::SourceRateLimit limit(1);
    EXPECT_TRUE(limit.allow(QHostAddress(c.first), now));
    // The IPv4-mapped form shares its IPv4 address's budget. 2001:db8::ffff:0:1 shares the first
    // 64 bits of 2001:db8::1, while 2001:db8:0:1::1 differs in the fourth group.
    EXPECT_EQ(limit.allow(QHostAddress(c.second), now), !c.shared);
  }

  // A budget of 0 means no limit.
  relay::SourceRateLimit unlimited(0);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(unlimited.allow(QHostAddress("192.0.2.1"), now));
}

TEST(RelayLimitsTest, NewRoomsAreLimitedPerSourceWhileJoiningARoomIsFree) {
  auto clock = std::make_shared<testsupport::ManualClock>();
  relay::RelayConfig config;
  // Three rooms per minute refills one every 20 s (60 / 3), which matches the Retry-After of 20
  // and the 20 s advance below.
  config.roomsPerMinute = 3;
  RunningRelay relay(config, clock);
  std::vector<std::string> secrets;
  for (int i = 0; i < 6; ++i) secrets.push_back(tolvek::Pairing::generateSecret());

  std::vector<std::unique_ptr<RoomPeer>> hosts;
  for (int i = 0; i < 3; ++i) {
    hosts.push_back(std::make_unique<RoomPeer>(relay.roomUrl(secrets[i], "host"), secrets[i]));
    ASSERT_TRUE(hosts.back()->waitOpen()) << i;
  }
  const QByteArray refused = rawExchange(relay.port, roomOpening(secrets[3], "host"));
  EXPECT_EQ(statusOf(refused), 429) << refused.toStdString();
  EXPECT_TRUE(refused.contains("\r\nRetry-After: 20\r\n")) << refused.toStdString();

  // Joining a room someone is in costs nothing; another address has a budget of its own.
  RoomPeer viewer(relay.roomUrl(secrets[0], "viewer"), secrets[0]);
  EXPECT_TRUE(viewer.waitOpen());
  // The same kind of opening from the other source is accepted with 101, although this source's
  // budget is spent.
  EXPECT_EQ(openingStatus(relay.port, roomOpening(secrets[4], "host"), kOtherSource), 101);

  // A third of a minute later one more room may open.
  clock->advance(20s);
  // 20 s refills exactly one room, which the next opening uses up.
  EXPECT_EQ(openingStatus(relay.port, roomOpening(secrets[3], "host")), 101);
  EXPECT_EQ(statusOf(rawExchange(relay.port, roomOpening(secrets[5], "host"))), 429);
}

TEST(RelayLimitsTest, CredentialRequestsAreLimitedPerSourceAnsweredOrNot) {
  auto clock = std::make_shared<testsupport::ManualClock>();
  relay::RelayConfig config;
  config.turn.turnUrls = {"turn:127.0.0.1:3478"};
  config.turn.sharedSecret = "coturn-shared";
  // Three credential requests per minute, again one refill every 20 s.
  config.credentialsPerMinute = 3;
  RunningRelay relay(config, clock);
  const std::string secret = tolvek::Pairing::generateSecret();
  RoomPeer host(relay.roomUrl(secret, "host"), secret);
  ASSERT_TRUE(host.waitTexts(1));

  EXPECT_EQ(statusOf(rawExchange(relay.port, credentialsRequest(secret))), 200);
  // The 401 still spends budget, so after 200, 401 and 200 the fourth request is refused.
  EXPECT_EQ(statusOf(rawExchange(relay.port, credentialsRequest(secret, "wrong"))), 401);
  EXPECT_EQ(statusOf(rawExchange(relay.port, credentialsRequest(secret))), 200);
  const QByteArray refused = rawExchange(relay.port, credentialsRequest(secret));
  EXPECT_EQ(statusOf(refused), 429) << refused.toStdString();
  EXPECT_TRUE(refused.contains("\r\nRetry-After: 20\r\n")) << refused.toStdString();
  EXPECT_TRUE(refused.contains("\r\nAccess-Control-Allow-Origin: *\r\n")) << "a viewer page can read why";

  EXPECT_EQ(statusOf(rawExchange(relay.port, credentialsRequest(secret), kOtherSource)), 200);
  clock->advance(20s);
  // After 20 s one request is allowed, and the one after it is refused again.
  EXPECT_EQ(statusOf(rawExchange(relay.port, credentialsRequest(secret))), 200);
  EXPECT_EQ(statusOf(rawExchange(relay.port, credentialsRequest(secret))), 429);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
