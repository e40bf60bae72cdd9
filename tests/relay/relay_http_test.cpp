// The relay's HTTP side: routing, the bearer check and its status codes, and the TURN
// credentials it issues.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QMessageAuthenticationCode>

#include "relay/http_request_head.h"
#include "relay_fixture.h"
#include "tolvek/protocol/ice_server.h"

using testsupport::bodyOf;
using testsupport::rawExchange;
using testsupport::RoomPeer;
using testsupport::RunningRelay;
using testsupport::statusOf;

namespace {

// A fixed secret, so every request in this file can be written out as raw bytes.
const std::string kSecret = "c2LcbcV3TPGdJ5DamS1qVH";
// Initialized from kSecret during static initialization. This is well defined because kSecret is
// defined above it in the same translation unit.
const QByteArray kSid = QByteArray::fromStdString(tolvek::Pairing::deriveSessionId(kSecret));
// A complete header line including its CRLF. "Authorization: Bearer " is 22 bytes, so mid(22) is
// the secret plus CRLF, and "x" + mid(23) swaps the secret's first character for 'x'.
const QByteArray kAuth = "Authorization: Bearer " + QByteArray::fromStdString(kSecret) + "\r\n";
// The headers that make a GET a WebSocket opening. Cases that leave them out test the relay's
// upgrade check.
const QByteArray kUpgrade =
    "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

// One STUN URL, one TURN URL, a shared secret and a 600 s lifetime. The credentials test checks
// the expiry against exactly this 600.
relay::RelayConfig turnConfig() {
  relay::RelayConfig config;
  config.turn.turnUrls = {"turn:127.0.0.1:3478?transport=udp"};
  config.turn.stunUrls = {"stun:127.0.0.1:3478"};
  config.turn.sharedSecret = "coturn-shared";
  config.turn.ttl = std::chrono::seconds(600);
  return config;
}

// No Content-Length is added, so any case with a body must send that header itself. Each entry in
// `headers` must end with its own CRLF.
QByteArray request(const QByteArray& line, const QByteArray& headers = {}, const QByteArray& body = {}) {
  return line + "\r\nHost: 127.0.0.1\r\n" + headers + "\r\n" + body;
}

// The host of kSecret's room, there for as long as it lives: credentials need it.
struct HostInRoom {
  // Waiting for the first notice ensures the relay has registered the host before any credentials
  // request is made, since credentials need a host in the room.
  explicit HostInRoom(const RunningRelay& relay) : peer(relay.roomUrl(kSecret, "host"), kSecret) {
    EXPECT_TRUE(peer.waitTexts(1));
  }
  RoomPeer peer;
};

TEST(RelayHttpTest, AnswersEachKindOfBadRequestWithAClearStatus) {
  RunningRelay relay(turnConfig());
  // The fixture stores port 0 when listen fails, and every exchange below would go nowhere.
  ASSERT_NE(relay.port, 0);
  HostInRoom host(relay);
  const QByteArray ws = "/v1/rdp/" + kSid + "/ws";
  const QByteArray turn = "/v1/rdp/" + kSid + "/turn-credentials";
  struct Case {
    const char* name;
    QByteArray request;
    int status;
  };
  // The cases check the order of the checks. The upper-cased session id gives 404, not 401, so the
  // path is checked first. A 17 KiB header exceeds the 16 KiB head limit, a declared 5000-byte
  // body exceeds 4 KiB, and a 2-byte body is still served.
  const Case cases[] = {
      {"unknown path", request("GET / HTTP/1.1"), 404},
      {"unknown endpoint", request("GET /v1/rdp/" + kSid + "/other HTTP/1.1", kAuth), 404},
      {"session id not lower-case hex",
       request("GET /v1/rdp/" + kSid.toUpper() + "/ws?role=host HTTP/1.1", kAuth + kUpgrade), 404},
      {"deeper path", request("POST " + turn + "/x HTTP/1.1", kAuth), 404},
      {"POST to the room", request("POST " + ws + "?role=host HTTP/1.1", kAuth), 405},
      {"GET of credentials", request("GET " + turn + " HTTP/1.1", kAuth), 405},
      {"room without upgrade", request("GET " + ws + "?role=host HTTP/1.1", kAuth), 400},
      {"unknown role", request("GET " + ws + "?role=admin HTTP/1.1", kAuth + kUpgrade), 400},
      {"two roles", request("GET " + ws + "?role=host&role=viewer HTTP/1.1", kAuth + kUpgrade), 400},
      {"no role", request("GET " + ws + " HTTP/1.1", kAuth + kUpgrade), 400},
      {"room with wrong secret",
       request("GET " + ws + "?role=host HTTP/1.1", "Authorization: Bearer nope\r\n" + kUpgrade), 401},
      {"room without secret", request("GET " + ws + "?role=viewer HTTP/1.1", kUpgrade), 401},
      {"credentials without secret", request("POST " + turn + " HTTP/1.1"), 401},
      {"credentials with wrong secret",
       request("POST " + turn + " HTTP/1.1", "Authorization: Bearer x" + kAuth.mid(23)), 401},
      {"basic instead of bearer",
       request("POST " + turn + " HTTP/1.1", "Authorization: Basic " + kAuth.mid(22)), 401},
      {"two Authorization headers", request("POST " + turn + " HTTP/1.1", kAuth + kAuth), 400},
      {"not HTTP", "hello there\r\n\r\n", 400},
      {"HTTP/2 request line", request("GET / HTTP/2.0"), 400},
      {"header line without colon", request("GET / HTTP/1.1", "Broken\r\n"), 400},
      {"head over 16 KiB", request("GET / HTTP/1.1", "X-Pad: " + QByteArray(17 * 1024, 'a') + "\r\n"), 431},
      {"body over 4 KiB", request("POST " + turn + " HTTP/1.1", kAuth + "Content-Length: 5000\r\n"), 413},
      {"chunked body", request("POST " + turn + " HTTP/1.1", kAuth + "Transfer-Encoding: chunked\r\n"), 400},
      {"credentials with a small body",
       request("POST " + turn + " HTTP/1.1", kAuth + "Content-Length: 2\r\n", "{}"), 200},
      {"browser preflight",
       request("OPTIONS " + turn + " HTTP/1.1",
               "Origin: http://127.0.0.1\r\nAccess-Control-Request-Method: POST\r\n"
               "Access-Control-Request-Headers: authorization\r\n"),
       204},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses a new connection and reads until the relay closes it. Every refused request
    // must therefore end with the relay closing the socket.
    const QByteArray answer = rawExchange(relay.port, c.request);
    EXPECT_EQ(statusOf(answer), c.status) << answer.toStdString();
    // Each status implies a header: 401 must carry a Bearer challenge, 405 an Allow list, and 204
    // the allowed request headers.
    EXPECT_TRUE(c.status != 401 || answer.contains("WWW-Authenticate: Bearer\r\n"));
    EXPECT_TRUE(c.status != 405 || answer.contains("\r\nAllow: "));
    EXPECT_TRUE(c.status != 204 || answer.contains("Access-Control-Allow-Headers: Authorization\r\n"));
  }
}

// A viewer page on another origin fetches credentials with its bearer secret: the preflight grants
// exactly POST with Authorization, and only the credentials answers are readable cross-origin.
TEST(RelayHttpTest, CrossOriginAccessCoversTheCredentialsRequestAndNothingMore) {
  RunningRelay relay(turnConfig());
  HostInRoom host(relay);
  const QByteArray turn = "/v1/rdp/" + kSid + "/turn-credentials";
  const QByteArray origin = "Origin: http://127.0.0.1:5173\r\n";
  // Every preflight targets the credentials path from the same origin. Only the
  // Access-Control-Request headers differ between cases.
  const auto preflight = [&](const QByteArray& asks) {
    return request("OPTIONS " + turn + " HTTP/1.1", origin + asks);
  };
  struct Case {
    const char* name;
    QByteArray request;
    int status;
    bool readable;  // carries Access-Control-Allow-Origin
  };
  const Case cases[] = {
      {"preflight for POST with Authorization",
       preflight("Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: Authorization\r\n"),
       204, true},
      {"preflight for POST without headers", preflight("Access-Control-Request-Method: POST\r\n"), 204, true},
      {"preflight for PUT", preflight("Access-Control-Request-Method: PUT\r\n"), 403, false},
      {"preflight without a method", preflight({}), 403, false},
      {"preflight for one more header",
       preflight("Access-Control-Request-Method: POST\r\n"
                 "Access-Control-Request-Headers: authorization, x-extra\r\n"),
       403, false},
      {"preflight for Content-Type",
       preflight("Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: content-type\r\n"),
       403, false},
      {"credentials", request("POST " + turn + " HTTP/1.1", origin + kAuth), 200, true},
      {"credentials with a wrong secret",
       request("POST " + turn + " HTTP/1.1", origin + "Authorization: Bearer nope\r\n"), 401, true},
      {"preflight on the room", request("OPTIONS /v1/rdp/" + kSid + "/ws?role=viewer HTTP/1.1", origin), 405,
       false},
      {"room with a wrong secret",
       request("GET /v1/rdp/" + kSid + "/ws?role=viewer HTTP/1.1",
               origin + kUpgrade + "Authorization: Bearer nope\r\n"),
       401, false},
      {"unknown path", request("GET / HTTP/1.1", origin), 404, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray answer = rawExchange(relay.port, c.request);
    // This cuts off at the blank line but keeps the last header's CRLF, so a "\r\n...\r\n" search
    // matches a complete header line and never body text.
    const QByteArray head = answer.left(answer.indexOf("\r\n\r\n") + 2);
    EXPECT_EQ(statusOf(answer), c.status) << answer.toStdString();
    // Only the 204 preflights and the credentials answers, 200 and 401 alike, may be readable. A
    // 403 preflight, the room, and unknown paths must not carry the header.
    EXPECT_EQ(head.contains("\r\nAccess-Control-Allow-Origin: *\r\n"), c.readable) << head.toStdString();
    // A wildcard origin is used without credentials, so this header must never appear.
    EXPECT_FALSE(head.contains("Access-Control-Allow-Credentials")) << head.toStdString();
    if (c.status == 204) {
      EXPECT_TRUE(head.contains("\r\nAccess-Control-Allow-Methods: POST\r\n")) << head.toStdString();
      EXPECT_TRUE(head.contains("\r\nAccess-Control-Allow-Headers: Authorization\r\n")) << head.toStdString();
    }
  }
}

TEST(RelayHttpTest, IssuesTurnCredentialsThatCoturnsRestSchemeAccepts) {
  RunningRelay relay(turnConfig());
  HostInRoom host(relay);
  // The expiry must land between before + 600 and after + 600. For example, a request made at 1000
  // s and answered at 1001 s allows 1600 or 1601.
  const qint64 before = QDateTime::currentSecsSinceEpoch();
  const QByteArray answer =
      rawExchange(relay.port, request("POST /v1/rdp/" + kSid + "/turn-credentials HTTP/1.1", kAuth));
  const qint64 after = QDateTime::currentSecsSinceEpoch();
  ASSERT_EQ(statusOf(answer), 200) << answer.toStdString();
  EXPECT_TRUE(answer.contains("Content-Type: application/json\r\n"));
  EXPECT_TRUE(answer.contains("Cache-Control: no-store\r\n"));

  const QByteArray body = bodyOf(answer);
  auto response = tolvek::decodeIceServersResponse(std::string_view(body.constData(), size_t(body.size())));
  ASSERT_TRUE(response.ok()) << response.error();
  ASSERT_EQ(response->iceServers.size(), 2u);
  // The STUN entry comes first and carries neither username nor credential.
  EXPECT_EQ(response->iceServers[0], (tolvek::IceServer{{"stun:127.0.0.1:3478"}, {}, {}}));
  const tolvek::IceServer& turn = response->iceServers[1];
  EXPECT_EQ(turn.urls, std::vector<std::string>{"turn:127.0.0.1:3478?transport=udp"});
  ASSERT_TRUE(turn.username && turn.credential);

  const QByteArray username = QByteArray::fromStdString(*turn.username);
  const qsizetype colon = username.indexOf(':');
  // The username is "<expiry>:<session id>". The expiry is the decimal number before the first
  // colon.
  const qint64 expiry = username.left(colon).toLongLong();
  EXPECT_GE(expiry, before + 600);
  EXPECT_LE(expiry, after + 600);
  EXPECT_EQ(username.mid(colon + 1), kSid);
  // The credential is the Base64 of HMAC-SHA1 over the whole username, keyed with the shared
  // secret. This is what coturn computes from the same shared secret.
  const QByteArray expected =
      QMessageAuthenticationCode::hash(username, "coturn-shared", QCryptographicHash::Sha1).toBase64();
  EXPECT_EQ(QByteArray::fromStdString(*turn.credential), expected);
}

// Any string derives some session id, so a bearer alone proves nothing worth a TURN allocation:
// credentials go only to a room whose host is connected at that moment.
TEST(RelayHttpTest, CredentialsAreIssuedOnlyWhileTheHostIsInTheRoom) {
  RunningRelay relay(turnConfig());
  const QByteArray credentials = request("POST /v1/rdp/" + kSid + "/turn-credentials HTTP/1.1", kAuth);
  // Every call sends the same valid request on a new connection, so only the room's state changes
  // between checks.
  auto status = [&] { return statusOf(rawExchange(relay.port, credentials)); };

  EXPECT_EQ(status(), 403) << "no room at all";
  RoomPeer viewer(relay.roomUrl(kSecret, "viewer"), kSecret);
  // The viewer's first text is the Waiting notice, which shows that the room now exists, without a
  // host.
  ASSERT_TRUE(viewer.waitTexts(1));
  EXPECT_EQ(status(), 403) << "only the viewer is waiting";
  {
    HostInRoom host(relay);
    // The viewer's second text announces the host. Waiting for it ensures the relay counts the
    // host as present before the next request.
    ASSERT_TRUE(viewer.waitTexts(2));
    EXPECT_EQ(status(), 200) << "the host is in";
    // The bearer "other" does derive this path's session id, so the secret check passes. The only
    // reason for refusal left is that the room has no host.
    const QByteArray refused = rawExchange(
        relay.port,
        request("POST /v1/rdp/" + QByteArray::fromStdString(tolvek::Pairing::deriveSessionId("other")) +
                    "/turn-credentials HTTP/1.1",
                "Authorization: Bearer other\r\n"));
    EXPECT_EQ(statusOf(refused), 403) << "another room without a host";
    EXPECT_TRUE(refused.contains("\r\nAccess-Control-Allow-Origin: *\r\n")) << "a page can read why";
  }
  // Texts three and four are the host-left notice and a new Waiting, sent after the host's socket
  // closes at the end of the block.
  ASSERT_TRUE(viewer.waitTexts(4));
  EXPECT_EQ(status(), 403) << "the host has left";
}

TEST(RelayHttpTest, CredentialsRequestOnARelayWithoutTurnIsUnavailable) {
  // A default config has no TURN URLs or shared secret.
  RunningRelay relay;
  const QByteArray answer =
      rawExchange(relay.port, request("POST /v1/rdp/" + kSid + "/turn-credentials HTTP/1.1", kAuth));
  // There is no host in the room either, yet the answer is 503 rather than 403, so a relay without
  // TURN refuses before looking at the room.
  EXPECT_EQ(statusOf(answer), 503);
}

TEST(RelayHttpTest, RequestHeadParserKeepsWhatTheRouterReads) {
  relay::HttpRequestHead head;
  const std::string text =
      "GET /v1/rdp/x/ws?role=host HTTP/1.1\r\nHost: a\r\nAUTHORIZATION:  Bearer s \r\nX: 1\r\nx: "
      "2\r\n\r\nBODY";
  // The limit of 1024 bytes is well above this head's size.
  ASSERT_EQ(relay::HttpRequestHead::parse(text, 1024, head).status, relay::HttpRequestHead::Status::complete);
  EXPECT_EQ(head.method, "GET");
  EXPECT_EQ(head.path(), "/v1/rdp/x/ws");
  EXPECT_EQ(head.query(), "role=host");
  // The header name matches regardless of case, and the value loses the spaces around it: "
  // Bearer s " becomes "Bearer s".
  EXPECT_EQ(head.values("authorization"), std::vector<std::string_view>{"Bearer s"});
  // A repeated header name keeps every value, in the order received.
  EXPECT_EQ(head.values("x"), (std::vector<std::string_view>{"1", "2"}));
  // length counts the head through the blank line and excludes the body: "BODY" is the last 4
  // bytes.
  EXPECT_EQ(head.length, text.size() - 4);

  struct Case {
    std::string bytes;
    relay::HttpRequestHead::Status status;
  };
  using S = relay::HttpRequestHead::Status;
  // With a limit of 100, a short head without its blank line is incomplete, while 216 bytes
  // without one is tooLarge. The malformed cases are a folded line, a space in a name, a bare CR,
  // a bare LF, a double space, an absolute URL and an empty request line.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n", S::incomplete},
      {"GET / HTTP/1.1\r\n" + std::string(200, 'a'), S::tooLarge},
      {"GET / HTTP/1.1\r\n Folded: x\r\n\r\n", S::malformed},
      {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", S::malformed},
      {"GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", S::malformed},
      {"GET / HTTP/1.1\r\nX: a\nb: c\r\n\r\n", S::malformed},
      {"GET  / HTTP/1.1\r\n\r\n", S::malformed},
      {"GET http://a/ HTTP/1.1\r\n\r\n", S::malformed},
      {"\r\n\r\n", S::malformed},
  };
  for (const Case& c : cases) {
    relay::HttpRequestHead ignored;
    EXPECT_EQ(relay::HttpRequestHead::parse(c.bytes, 100, ignored).status, c.status) << c.bytes;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
