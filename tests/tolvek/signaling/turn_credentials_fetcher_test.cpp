/*
 * Tests TurnCredentialsFetcher against a local FakeHttpServer: the request it sends, the STUN-only
 * fallback on each kind of failure, the 300-second cache driven by a ManualClock, the accepted
 * "urls" forms, unusable base URLs, and limits on answer size and time. fetchInto runs the fetch
 * coroutine and stores its result, and fetchNow starts it and spins the Qt event loop until that
 * result appears, so each test reads as straight-line code. LogCapture collects log lines, and the
 * two helpers count and pick the ones in the "turn" category. main creates the QCoreApplication
 * that the event loop needs before any test runs.
 */
#include "tolvek/signaling/turn_credentials_fetcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>

#include "support/log_capture.h"
#include "tolvek/signaling/fake_http_server.h"
#include "tolvek/signaling/manual_clock.h"
#include "tolvek/signaling/spin.h"

using namespace std::chrono_literals;
using testsupport::FakeHttpServer;
using tolvek::IceServer;
using tolvek::PairingPayload;
using tolvek::TurnCredentialsFetcher;

namespace {

// The pairing secret: it is sent as the bearer token, and the session id in the request path is
// derived from it.
const std::string kSecret = "Zm1rTbYsPVZsgk4rrBI2HQ";

// An answer and the servers it must decode to: a STUN entry without username or credential, and a
// TURN entry with two urls.
const QByteArray kAnswerA =
    R"({"iceServers":[{"urls":["stun:127.0.0.1:3478"]},)"
    R"({"urls":["turn:127.0.0.1:3478?transport=udp","turn:127.0.0.1:3478?transport=tcp"],)"
    R"("username":"1700000000:a","credential":"c3Vw"}],"stunOnly":false})";
const std::vector<IceServer> kServersA{
    {{"stun:127.0.0.1:3478"}, {}, {}},
    {{"turn:127.0.0.1:3478?transport=udp", "turn:127.0.0.1:3478?transport=tcp"}, "1700000000:a", "c3Vw"}};
// A second, different answer, used to tell a refetched cache entry from the old one.
const QByteArray kAnswerB =
    R"({"iceServers":[{"urls":["turn:127.0.0.1:3478"],"username":"b","credential":"b"}]})";
const std::vector<IceServer> kServersB{{{"turn:127.0.0.1:3478"}, "b", "b"}};

using testsupport::spinUntil;

// The payload is taken by value and the result is written through `out`, so nothing the coroutine
// uses lives in a caller frame that may be gone when it resumes.
QCoro::Task<> fetchInto(TurnCredentialsFetcher* fetcher, PairingPayload payload, bool useCache,
                        double timeout, std::optional<std::vector<IceServer>>* out) {
  *out = co_await fetcher->fetch(std::move(payload), useCache, timeout);
}

std::vector<IceServer> fetchNow(TurnCredentialsFetcher& fetcher, const std::string& baseUrl, bool useCache,
                                double timeout = 5.0) {
  std::optional<std::vector<IceServer>> result;
  fetchInto(&fetcher, PairingPayload(baseUrl, kSecret), useCache, timeout, &result);
  // If no result arrives before the spin guard runs out, the failure is recorded and an empty list
  // is returned, so the caller's comparison fails as well.
  EXPECT_TRUE(spinUntil([&] { return result.has_value(); }));
  return result.value_or(std::vector<IceServer>{});
}

int turnLines(const testsupport::LogCapture& logs) { return logs.count("turn"); }

std::string firstTurnLine(const testsupport::LogCapture& logs) {
  for (const auto& line : logs.lines()) {
    if (line.category == "turn") return line.text;
  }
  return {};
}

TEST(TurnCredentialsFetcherTest, RequestIsABodylessPostWithOneBearerHeader) {
  FakeHttpServer server;
  server.body = kAnswerA;
  TurnCredentialsFetcher fetcher;
  EXPECT_EQ(fetchNow(fetcher, server.baseUrl(), false), kServersA);

  ASSERT_EQ(server.requests().size(), 1u);
  const QByteArray request = server.requests().front();
  // The header block ends at the first blank line; splitting at '\n' leaves the '\r' on each line,
  // which is why the checks below trim.
  const qsizetype end = request.indexOf("\r\n\r\n");
  const QList<QByteArray> lines = request.left(end).split('\n');
  // The expected path segment is built with the same session-id derivation from the secret.
  const QByteArray sessionId = QByteArray::fromStdString(tolvek::Pairing::deriveSessionId(kSecret));
  EXPECT_EQ(lines.front().trimmed(), "POST /v1/rdp/" + sessionId + "/turn-credentials HTTP/1.1");
  int authorization = 0;
  for (const QByteArray& line : lines) {
    const QByteArray lower = line.toLower();
    if (lower.startsWith("authorization:")) {
      ++authorization;
      EXPECT_EQ(line.trimmed(), "Authorization: Bearer " + QByteArray::fromStdString(kSecret));
    }
    if (lower.startsWith("content-length:")) {
      // mid(15) skips the 15 characters of "content-length:", leaving the value.
      EXPECT_EQ(line.mid(15).trimmed(), "0");
    }
  }
  EXPECT_EQ(authorization, 1);
  // The header block plus the four-byte separator must be the whole request, so any body makes
  // this fail.
  EXPECT_EQ(request.size(), end + 4) << "no body";
}

TEST(TurnCredentialsFetcherTest, EveryFailureFallsBackToStunOnlyAndKeepsTheCachedAnswer) {
  // none means no turn line, exact means one turn line equal to `line`, and described means one
  // line with the standard prefix and suffix but no "HTTP", for failures that have no status.
  enum class Log { none, exact, described };
  struct Case {
    const char* name;
    FakeHttpServer::Behaviour behaviour;
    int status;
    QByteArray body;
    QByteArray extraHeaders;
    Log log;
    std::string line;
  };
  const Case cases[] = {
      {"401", FakeHttpServer::Behaviour::answer, 401, "", "", Log::exact,
       "turn-credentials: HTTP 401, STUN-only fallback"},
      {"500", FakeHttpServer::Behaviour::answer, 500, kAnswerA, "", Log::exact,
       "turn-credentials: HTTP 500, STUN-only fallback"},
      {"204", FakeHttpServer::Behaviour::answer, 204, "", "", Log::exact,
       "turn-credentials: HTTP 204, STUN-only fallback"},
      {"redirect is not followed", FakeHttpServer::Behaviour::answer, 307, "",
       "Location: http://127.0.0.1:9/x\r\n", Log::exact, "turn-credentials: HTTP 307, STUN-only fallback"},
      {"body not JSON", FakeHttpServer::Behaviour::answer, 200, "<html>", "", Log::described, ""},
      {"server without urls", FakeHttpServer::Behaviour::answer, 200, R"({"iceServers":[{"username":"u"}]})",
       "", Log::described, ""},
      {"empty server list", FakeHttpServer::Behaviour::answer, 200, R"({"iceServers":[]})", "", Log::none,
       ""},
      {"connection dropped", FakeHttpServer::Behaviour::dropConnection, 0, "", "", Log::described, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    server.body = kAnswerA;
    TurnCredentialsFetcher fetcher;
    // Fills the cache with a good answer first, so that the last check can show a failure leaves
    // it in place.
    ASSERT_EQ(fetchNow(fetcher, server.baseUrl(), false), kServersA);

    server.behaviour = c.behaviour;
    server.status = c.status;
    server.body = c.body;
    server.extraHeaders = c.extraHeaders;
    testsupport::LogCapture logs;
    EXPECT_EQ(fetchNow(fetcher, server.baseUrl(), false), tolvek::IceDefaults::stunOnly());
    // Qt retries once when a connection drops before any answer.
    const size_t requests = server.requests().size();
    // Counts the priming request and the failing one; the check is >= rather than == because a
    // dropped connection can add a retry.
    EXPECT_GE(requests, 2u);
    switch (c.log) {
      case Log::none:
        EXPECT_EQ(turnLines(logs), 0);
        break;
      case Log::exact:
        EXPECT_EQ(turnLines(logs), 1);
        EXPECT_TRUE(logs.contains("turn", c.line));
        break;
      case Log::described: {
        ASSERT_EQ(turnLines(logs), 1);
        const std::string text = firstTurnLine(logs);
        // rfind starting at position 0 succeeds only when the text begins with the prefix.
        EXPECT_EQ(text.rfind("turn-credentials: ", 0), 0u) << text;
        EXPECT_NE(text.find(", STUN-only fallback"), std::string::npos) << text;
        EXPECT_EQ(text.find("HTTP"), std::string::npos) << text;
        break;
      }
    }

    // The earlier good answer still serves cached lookups, without a request.
    EXPECT_EQ(fetchNow(fetcher, server.baseUrl(), true), kServersA);
    // An unchanged count shows the cached lookup was answered without reaching the server.
    EXPECT_EQ(server.requests().size(), requests);
  }
}

TEST(TurnCredentialsFetcherTest, CacheServesFor300SecondsAndEverySuccessRefreshesIt) {
  auto clock = std::make_shared<testsupport::ManualClock>();
  FakeHttpServer server;
  server.body = kAnswerA;
  TurnCredentialsFetcher fetcher(clock);

  bool prefetched = false;
  // A coroutine lambda gets its values as parameters, which are copied into the coroutine frame;
  // captures would die with the temporary lambda object while the coroutine is suspended.
  [](TurnCredentialsFetcher* f, std::string base, bool* done) -> QCoro::Task<> {
    co_await f->prefetch(PairingPayload(base, kSecret));
    *done = true;
  }(&fetcher, server.baseUrl(), &prefetched);
  ASSERT_TRUE(spinUntil([&] { return prefetched; }));
  ASSERT_EQ(server.requests().size(), 1u);

  // 299 s after the prefetch the entry is still fresh; one more second reaches 300 s and makes it
  // stale, so freshness ends before 300 s.
  clock->advance(299s);
  EXPECT_EQ(fetchNow(fetcher, server.baseUrl(), true), kServersA);
  EXPECT_EQ(server.requests().size(), 1u) << "fresh cache answers";

  server.body = kAnswerB;
  clock->advance(1s);
  // Getting answer B back shows the stale entry was fetched again rather than reused.
  EXPECT_EQ(fetchNow(fetcher, server.baseUrl(), true), kServersB);
  EXPECT_EQ(server.requests().size(), 2u) << "at 300 s the cache is stale";

  server.body = kAnswerA;
  EXPECT_EQ(fetchNow(fetcher, server.baseUrl(), false), kServersA);
  EXPECT_EQ(server.requests().size(), 3u) << "useCache false always asks";
  EXPECT_EQ(fetchNow(fetcher, server.baseUrl(), true), kServersA);
  EXPECT_EQ(server.requests().size(), 3u) << "and its answer replaced the cache";

  // invalidate drops the cached answer, so the next cached lookup sends a request.
  fetcher.invalidate();
  EXPECT_EQ(fetchNow(fetcher, server.baseUrl(), true), kServersA);
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST(TurnCredentialsFetcherTest, AcceptsASingleStringUrls) {
  FakeHttpServer server;
  // A single-string "urls" must decode to a one-element list.
  server.body = R"({"iceServers":[{"urls":"turn:127.0.0.1:3478","username":"u","credential":"p"}]})";
  TurnCredentialsFetcher fetcher;
  EXPECT_EQ(fetchNow(fetcher, server.baseUrl(), false),
            (std::vector<IceServer>{{{"turn:127.0.0.1:3478"}, "u", "p"}}));
}

TEST(TurnCredentialsFetcherTest, UnusableBaseUrlFallsBackWithoutARequest) {
  FakeHttpServer server;
  struct Case {
    const char* name;
    std::string baseUrl;
    int logLines;
  };
  const Case cases[] = {
      {"no URL can be formed", "ws://127.0.0.1:" + std::to_string(server.port()) + "/a b", 0},
      {"not an HTTP scheme", "file://127.0.0.1:" + std::to_string(server.port()), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture logs;
    TurnCredentialsFetcher fetcher;
    EXPECT_EQ(fetchNow(fetcher, c.baseUrl, false), tolvek::IceDefaults::stunOnly());
    EXPECT_EQ(turnLines(logs), c.logLines);
  }
  // Both URLs use this server's port, so an empty request list shows that neither case reached the
  // network.
  EXPECT_TRUE(server.requests().empty());
}

// A relay may neither make the host buffer a huge answer nor hold the peer's start with an
// answer that never ends.
TEST(TurnCredentialsFetcherTest, AnswersAreBoundedInSizeAndTime) {
  // kAnswerA padded with JSON white space to `bytes`.
  auto answerOfSize = [](qsizetype bytes) { return kAnswerA + QByteArray(bytes - kAnswerA.size(), ' '); };
  struct Case {
    const char* name;
    FakeHttpServer::Behaviour behaviour;
    QByteArray body;
    std::vector<IceServer> expected;
    std::string line;  // the one log line, if any
  };
  // 64 * 1024 = 65536 bytes is accepted and anything over is refused; answerOfSize(65537) pads
  // kAnswerA with spaces to one byte past the limit.
  const Case cases[] = {
      {"exactly 64 KiB", FakeHttpServer::Behaviour::answer, answerOfSize(64 * 1024), kServersA, ""},
      {"over 64 KiB with its length announced", FakeHttpServer::Behaviour::answer,
       answerOfSize(64 * 1024 + 1), tolvek::IceDefaults::stunOnly(),
       "turn-credentials: answer larger than 65536 bytes, STUN-only fallback"},
      {"over 64 KiB without a length", FakeHttpServer::Behaviour::answerWithoutLength,
       answerOfSize(1024 * 1024), tolvek::IceDefaults::stunOnly(),
       "turn-credentials: answer larger than 65536 bytes, STUN-only fallback"},
      {"a body that trickles for ever", FakeHttpServer::Behaviour::trickle, kAnswerA,
       tolvek::IceDefaults::stunOnly(),
       "turn-credentials: no complete answer within 1000 ms, STUN-only fallback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHttpServer server;
    server.behaviour = c.behaviour;
    server.body = c.body;
    testsupport::LogCapture logs;
    TurnCredentialsFetcher fetcher;
    // The 1.0 s timeout is the 1000 ms named in the trickle case's expected line.
    EXPECT_EQ(fetchNow(fetcher, server.baseUrl(), false, 1.0), c.expected);
    if (c.line.empty()) {
      EXPECT_EQ(turnLines(logs), 0);
    } else {
      EXPECT_EQ(turnLines(logs), 1);
      EXPECT_TRUE(logs.contains("turn", c.line)) << firstTurnLine(logs);
    }
  }
}

TEST(TurnCredentialsFetcherTest, StalledRelayFallsBackAfterTheCallersTimeout) {
  FakeHttpServer server;
  server.behaviour = FakeHttpServer::Behaviour::stall;
  testsupport::LogCapture logs;
  TurnCredentialsFetcher fetcher;
  // With a 0.3 s timeout, only the suffix of the fallback line is checked, not its exact wording.
  EXPECT_EQ(fetchNow(fetcher, server.baseUrl(), false, 0.3), tolvek::IceDefaults::stunOnly());
  ASSERT_EQ(turnLines(logs), 1);
  EXPECT_NE(firstTurnLine(logs).find(", STUN-only fallback"), std::string::npos);
}

}  // namespace

// A QCoreApplication must exist before any test spins the event loop through spinUntil.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
