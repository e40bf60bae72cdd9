// Hostile LAN handshakes against a running orvane --headless: every kind of bad first move,
// many at a time, then a real viewer; and a flood of silent and slow connections that must not
// keep a real viewer out. Nobody gets in, the host stays up, gives back the memory, descriptors
// and threads the connections took, and still serves the viewer.
// ORVANE_SOAK_HANDSHAKES sets how many hostile connections are made (default 1,000),
// ORVANE_SOAK_LAN_FLOOD how many the flood holds from one address (default 2,000).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <thread>

#include "kestrune/lan/lan_test_support.h"
#include "soak_host.h"
#include "tolvek/protocol/local_auth.h"
#include "tolvek/protocol/signal_message.h"

namespace LocalAuth = tolvek::LocalAuth;
using lantest::RawClient;

namespace {

const char* const kAuthedLine = "local viewer authenticated (challenge-response)";
const char* const kMismatchLine = "local auth: viewer proof mismatch, closing";
const char* const kUnexpectedLine = "local auth: unexpected frame, closing";
const char* const kMismatchFileLine = "[local] 近接 viewer 認証NG (proof 不一致)";

// What the host is expected to write about an attack.
enum class Logged { mismatch, unexpected, nothing };

struct Attack {
  const char* name;
  bool upgrade;  // runs the WebSocket upgrade and reads "chal" before `act`
  // Sends the attack; `chal` is the host's challenge text (empty without upgrade).
  std::function<void(RawClient&, const std::string& chal)> act;
  bool hostCloses;  // else the client leaves by itself and the host just cleans up
  Logged logged;
};

std::string randomBytes(std::mt19937& rng, size_t n, bool printable) {
  std::string s(n, '\0');
  for (char& c : s) c = char(printable ? 0x20 + rng() % 95 : rng() % 256);
  return s;
}

std::string resp(const std::string& viewerNonce, const std::string& proof) {
  return LocalAuth::encodeFrame({.t = "resp", .n = viewerNonce, .p = proof});
}

// A client frame header announcing `length` bytes. The mask is all zeros, so the payload that
// follows goes out as it is.
std::string frameHeader(int opcode, uint64_t length, bool final = true) {
  std::string h{char((final ? 0x80 : 0) | opcode), char(0x80 | 127)};
  for (int shift = 56; shift >= 0; shift -= 8) h += char((length >> shift) & 0xff);
  return h + std::string(4, '\0');
}

std::vector<Attack> attacks(const std::string& secret, std::mt19937& rng) {
  const std::string otherSecret = tolvek::Pairing::generateSecret();
  const auto hostNonceOf = [](const std::string& chal) {
    return LocalAuth::decodeFrame(chal).value().n.value();
  };
  const std::string upgradeRequest =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  return {
      {"proof made with another secret", true,
       [=](RawClient& c, const std::string& chal) {
         const auto vn = LocalAuth::randomNonce();
         c.sendText(resp(vn, LocalAuth::proof(otherSecret, LocalAuth::viewerLabel, hostNonceOf(chal), vn)));
       },
       true, Logged::mismatch},
      {"proof for another host nonce", true,
       [=](RawClient& c, const std::string&) {
         const auto vn = LocalAuth::randomNonce();
         c.sendText(resp(vn, LocalAuth::proof(secret, LocalAuth::viewerLabel, LocalAuth::randomNonce(), vn)));
       },
       true, Logged::mismatch},
      {"host-label proof", true,
       [=](RawClient& c, const std::string& chal) {
         const auto vn = LocalAuth::randomNonce();
         c.sendText(resp(vn, LocalAuth::proof(secret, LocalAuth::hostLabel, hostNonceOf(chal), vn)));
       },
       true, Logged::mismatch},
      {"wrong proof, then the right one in the same write", true,
       [=](RawClient& c, const std::string& chal) {
         const auto vn = LocalAuth::randomNonce();
         c.sendText(resp(vn, LocalAuth::proof(otherSecret, LocalAuth::viewerLabel, hostNonceOf(chal), vn)));
         c.sendText(resp(vn, LocalAuth::proof(secret, LocalAuth::viewerLabel, hostNonceOf(chal), vn)));
       },
       true, Logged::mismatch},
      {"2 KiB nonce with a wrong proof", true,
       [=, &rng](RawClient& c, const std::string&) {
         c.sendText(resp(randomBytes(rng, 2 << 10, true), "AAAA"));
       },
       true, Logged::mismatch},
      {"512 KiB nonce with a wrong proof (over the size allowed before authentication)", true,
       [=, &rng](RawClient& c, const std::string&) {
         c.sendText(resp(randomBytes(rng, 512 << 10, true), "AAAA"));
       },
       true, Logged::nothing},
      {"signaling message first", true,
       [](RawClient& c, const std::string&) {
         c.sendText(tolvek::encodeSignalMessage(tolvek::signal::Answer{"v=0\r\n"}));
       },
       true, Logged::unexpected},
      {"resp without a proof", true,
       [](RawClient& c, const std::string&) { c.sendText(R"({"t":"resp","n":"AAAAAAAAAAAAAAAAAAAAAA=="})"); },
       true, Logged::unexpected},
      {"printable garbage", true,
       [&rng](RawClient& c, const std::string&) { c.sendText(randomBytes(rng, 1 + rng() % 2000, true)); },
       true, Logged::unexpected},
      {"binary garbage", true,
       [&rng](RawClient& c, const std::string&) {
         c.sendFrame(0x2, randomBytes(rng, 1 + rng() % 2000, false));
       },
       true, Logged::unexpected},
      {"text frame that is not UTF-8", true,
       [](RawClient& c, const std::string&) { c.sendText("{\"t\":\"resp\xc3\x28\xff\"}"); }, true,
       Logged::nothing},
      {"frame announcing 2^40 bytes", true,
       [](RawClient& c, const std::string&) { c.sendRaw(frameHeader(0x1, uint64_t(1) << 40) + "xxxx"); },
       true, Logged::nothing},
      {"close frame instead of an answer", true,
       [](RawClient& c, const std::string&) { c.sendFrame(0x8, "\x03\xe8"); }, true, Logged::nothing},
      {"not a WebSocket request", false,
       [&rng](RawClient& c, const std::string&) { c.sendRaw(randomBytes(rng, 600, true) + "\r\n\r\n"); },
       true, Logged::nothing},
      // Clients that vanish; the host only has to clean up after them.
      {"silent TCP connection, then reset", false, [](RawClient& c, const std::string&) { c.reset(); }, false,
       Logged::nothing},
      {"upgrade request cut short, then end of stream", false,
       [=](RawClient& c, const std::string&) {
         c.sendRaw(upgradeRequest.substr(0, upgradeRequest.size() / 2));
         c.dropTcp();
       },
       false, Logged::nothing},
      {"half a frame header after chal, then reset", true,
       [](RawClient& c, const std::string&) {
         c.sendRaw(std::string("\x81\xfe\x01", 3));
         c.reset();
       },
       false, Logged::nothing},
      {"256 MiB frame announced, 64 KiB sent, then reset", true,
       [&rng](RawClient& c, const std::string&) {
         c.sendRaw(frameHeader(0x1, 256u << 20) + randomBytes(rng, 64 << 10, true));
         c.reset();
       },
       false, Logged::nothing},
  };
}

// Frames the host sent after "chal", except close frames; "ok" among them would be a break-in.
std::vector<RawClient::Frame> framesAfterChal(RawClient& c) {
  std::vector<RawClient::Frame> frames;
  while (auto f = c.nextFrame()) {
    if (f->opcode != 0x8) frames.push_back(*f);
  }
  return frames;
}

// Hostile clients come from many loopback addresses: the host lets each address only a few
// handshakes at a time, and this run is about what the handshakes do, not about that share.
QString sourceAddress(int i) { return QStringLiteral("127.0.1.%1").arg(1 + i % 250); }

// Failed handshakes logged one by one in a period (the host's default) and that period.
constexpr int kFailureLinesPerPeriod = 20;
constexpr double kFailureLogPeriodSeconds = 60;

class LanAbuseSoak : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(host.launch()); }

  int linesWith(const std::string& text) const { return lantest::occurrences(host.host->err(), text); }
  // Failure lines written one by one may not outgrow their budget, however many failures.
  static int failureLineBudget(double seconds) {
    return kFailureLinesPerPeriod * (int(seconds / kFailureLogPeriodSeconds) + 2);
  }

  soak::SoakHost host;
};

TEST_F(LanAbuseSoak, HostileHandshakesLetNobodyInAndLeaveNothingBehind) {
  const int total = soak::envCount("ORVANE_SOAK_HANDSHAKES", 1000);
  const int inFlight = 25;  // hostile connections open at once
  const int heldOpen = 20;  // silent viewers, ended by the handshake deadline
  QElapsedTimer wholeRun;
  wholeRun.start();
  const std::string secret = host.pairing->s;
  std::mt19937 rng(20240611);
  const std::vector<Attack> table = attacks(secret, rng);

  // Warm the host once with a real viewer (pipeline and codec plugins load on the first one)
  // and a round of every attack, so the baseline is the host at work rather than just started.
  {
    lantest::Viewer viewer(host.port);
    ASSERT_TRUE(viewer.authenticate(secret)) << viewer.failure;
    ASSERT_TRUE(viewer.nextText()) << host.host->err();
  }

  std::map<std::string, int> done;
  int mismatches = 0, unexpected = 0, notClosed = 0, repliedAfterChal = 0, noChal = 0;
  std::vector<std::string> replies;
  const auto runBatch = [&](int first, int count) {
    std::vector<std::unique_ptr<RawClient>> clients;
    std::vector<const Attack*> chosen;
    for (int i = 0; i < count; ++i) {
      chosen.push_back(&table[size_t(first + i) % table.size()]);
      clients.push_back(std::make_unique<RawClient>(host.port, sourceAddress(i)));
    }
    for (int i = 0; i < count; ++i) {
      std::string chal;
      if (chosen[i]->upgrade) {
        auto frame = clients[i]->upgrade() ? clients[i]->nextFrame() : std::nullopt;
        if (!frame || frame->opcode != 0x1 || frame->payload.find("\"chal\"") == std::string::npos) {
          ++noChal;
          continue;
        }
        chal = frame->payload;
      } else if (!clients[i]->waitConnected()) {
        ++noChal;
        continue;
      }
      chosen[i]->act(*clients[i], chal);
    }
    for (int i = 0; i < count; ++i) {
      const Attack& a = *chosen[i];
      ++done[a.name];
      if (a.logged == Logged::mismatch) ++mismatches;
      if (a.logged == Logged::unexpected) ++unexpected;
      if (!a.hostCloses) continue;
      if (!clients[i]->waitClosed()) ++notClosed;
      if (!a.upgrade) continue;
      for (const auto& f : framesAfterChal(*clients[i])) {
        ++repliedAfterChal;
        if (replies.size() < 5) replies.push_back(std::string(a.name) + ": " + f.payload.substr(0, 200));
      }
    }
  };

  runBatch(0, int(table.size()));
  ASSERT_TRUE(host.alive()) << host.host->err();
  // Let the warm-up's sockets go (they are deleted from the event loop) before the baseline.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const soak::ProcessFigures baseline = host.figures();

  std::vector<std::unique_ptr<RawClient>> silent;
  for (int i = 0; i < heldOpen; ++i) {
    silent.push_back(std::make_unique<RawClient>(host.port, QStringLiteral("127.0.2.%1").arg(1 + i)));
    ASSERT_TRUE(silent.back()->upgrade());
    ASSERT_TRUE(silent.back()->nextFrame());
  }

  QElapsedTimer clock;
  clock.start();
  soak::ProcessFigures peak = baseline, middle;
  for (int first = 0; first < total; first += inFlight) {
    runBatch(first, std::min(inFlight, total - first));
    ASSERT_TRUE(host.alive()) << "the host ended after " << first << " hostile connections\n"
                              << host.host->err();
    const soak::ProcessFigures now = host.figures();
    if (now.rssKb > peak.rssKb) peak.rssKb = now.rssKb;
    peak.fds = std::max(peak.fds, now.fds);
    peak.threads = std::max(peak.threads, now.threads);
    if (first < total / 2 && first + inFlight >= total / 2) middle = now;
  }
  const double seconds = clock.elapsed() / 1000.0;

  // The handshake deadline ends the silent viewers (they were sent nothing more), however long
  // the run took.
  int silentLeftOpen = 0, silentSent = 0;
  for (auto& c : silent) {
    if (!c->waitClosed()) ++silentLeftOpen;
    if (!c->unread().empty()) ++silentSent;
  }
  EXPECT_EQ(silentLeftOpen, 0);
  EXPECT_EQ(silentSent, 0);
  silent.clear();

  // Sockets are released from the host's event loop; give it a moment, bounded.
  soak::ProcessFigures after = host.figures();
  for (int i = 0; i < 100 && after.fds > baseline.fds; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after = host.figures();
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  after = host.figures();

  EXPECT_EQ(linesWith(kAuthedLine), 1) << "only the warm-up viewer may be authenticated";
  EXPECT_EQ(noChal, 0);
  EXPECT_EQ(notClosed, 0);
  EXPECT_EQ(repliedAfterChal, 0) << ::testing::PrintToString(replies);
  // Rejected answers were logged, but only the first of each period one by one: a flood of
  // wrong proofs cannot grow the system log or the file log without bound.
  const double runSeconds = wholeRun.elapsed() / 1000.0;
  const int failureLines = linesWith("local auth: ") - linesWith("more failed handshakes not logged");
  EXPECT_GE(linesWith(kMismatchLine), 1);
  EXPECT_LE(failureLines, failureLineBudget(runSeconds)) << "of " << mismatches + unexpected + heldOpen;
  const int fileMismatches = lantest::occurrences(host.fileLog(), kMismatchFileLine);
  EXPECT_LE(fileMismatches, failureLineBudget(runSeconds));

  // Nothing held per connection: descriptors and threads as before, memory near its baseline.
  EXPECT_LE(after.fds, baseline.fds + 1) << "a refused relay attempt may hold one for a moment";
  // A thread pool may start a worker late; a thread held per connection would show by hundreds.
  EXPECT_LE(after.threads, baseline.threads + 1);
  EXPECT_LE(after.rssKb - baseline.rssKb, 16 * 1024);

  // A real viewer is served right after.
  lantest::Viewer viewer(host.port);
  ASSERT_TRUE(viewer.authenticate(secret)) << viewer.failure;
  const std::optional<std::string> offer = viewer.nextText();
  ASSERT_TRUE(offer) << host.host->err();
  EXPECT_NE(offer->find("\"offer\""), std::string::npos) << *offer;
  EXPECT_EQ(linesWith(kAuthedLine), 2);
  EXPECT_EQ(host.host->err().find(secret), std::string::npos) << "the secret reached the system log";

  std::cout << "soak: " << total << " hostile handshakes (" << table.size() << " kinds, " << inFlight
            << " at a time, " << heldOpen << " silent viewers held open) in " << seconds << " s\n"
            << "soak: authenticated 0, host alive, mismatches " << mismatches << ", unexpected frames "
            << unexpected << "; failure lines logged one by one " << failureLines << ", in the file log "
            << fileMismatches << "\n"
            << "soak: host RSS KiB baseline " << baseline.rssKb << ", middle " << middle.rssKb << ", peak "
            << peak.rssKb << ", after " << after.rssKb << " (" << (after.rssKb - baseline.rssKb) << ")\n"
            << "soak: host fds baseline " << baseline.fds << ", peak " << peak.fds << ", after " << after.fds
            << "; threads baseline " << baseline.threads << ", peak " << peak.threads << ", after "
            << after.threads << "\n"
            << "soak: legitimate viewer served right after: offer received\n";
}

// A message is refused as soon as it is known to be too big (over 1 MiB), before its bytes
// arrive: otherwise one client that never authenticates makes the host hold gigabytes.
TEST_F(LanAbuseSoak, OversizedMessagesAreRefusedBeforeTheyAreRead) {
  const std::string chunk(64 << 10, 'a');
  struct Case {
    const char* name;
    std::function<void(RawClient&)> send;
  };
  const Case cases[] = {
      {"one frame announcing 16 MiB", [](RawClient& c) { c.sendRaw(frameHeader(0x1, 16u << 20)); }},
      {"64 KiB fragments adding up to 2 MiB",
       [&](RawClient& c) {
         c.sendRaw(frameHeader(0x1, chunk.size(), false) + chunk);
         for (int i = 1; i < 32; ++i) c.sendRaw(frameHeader(0x0, chunk.size(), false) + chunk);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient client(host.port);
    ASSERT_TRUE(client.upgrade());
    ASSERT_TRUE(client.nextFrame());
    c.send(client);
    ASSERT_TRUE(client.waitClosed()) << "the host waits for the rest of the message";
    std::optional<RawClient::Frame> close = client.nextFrame();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->opcode, 0x8);
    EXPECT_EQ(close->payload.substr(0, 2), std::string("\x03\xf1", 2)) << "close code 1009, message too big";
  }
  EXPECT_EQ(linesWith(kAuthedLine), 0);
  EXPECT_TRUE(host.alive());
}

// A flood of connections that never finish the handshake: ORVANE_SOAK_LAN_FLOOD of them from one
// other address (127.0.0.2), and more from many addresses than the host keeps handshakes overall,
// some silent, some sending a byte now and then. A real viewer connects in the middle of it and
// is served; the host never holds more than its caps' worth of connections, and ends them all.
TEST_F(LanAbuseSoak, FloodOfSilentAndSlowConnectionsDoesNotKeepAViewerOut) {
  const int fromOneAddress = soak::envCount("ORVANE_SOAK_LAN_FLOOD", 2000);
  const int fromManyAddresses = 500;           // two each from 250 addresses
  const int pendingOverall = 64;               // the host's default cap on handshakes in progress
  const auto hold = std::chrono::seconds(12);  // past the 10 s handshake deadline
  {
    // The flood's client ends live in this process.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < rlim_t(fromOneAddress + fromManyAddresses + 1024)) {
      GTEST_SKIP() << "the descriptor limit (" << limit.rlim_cur << ") is too low for the flood";
    }
  }
  const std::string secret = host.pairing->s;
  {
    lantest::Viewer viewer(host.port);
    ASSERT_TRUE(viewer.authenticate(secret)) << viewer.failure;
    ASSERT_TRUE(viewer.nextText()) << host.host->err();
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const soak::ProcessFigures baseline = host.figures();

  enum class Kind { silentTcp, slowUpgrade, silentAfterChal, slowResp };
  struct FloodClient {
    std::unique_ptr<RawClient> client;
    Kind kind;
    size_t dripped = 0;
  };
  const std::string upgradeRequest =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
  // A masked text frame header for a 100-byte "resp" (zero mask), dripped byte by byte.
  const std::string slowFrame = std::string("\x81\xe4\0\0\0\0", 6) + std::string(100, 'x');

  QElapsedTimer clock;
  clock.start();
  std::vector<FloodClient> flood;
  const auto open = [&](const QString& source, int i) {
    const Kind kind = Kind(i % 4);
    flood.push_back({std::make_unique<RawClient>(host.port, source), kind, 0});
    if (kind == Kind::silentAfterChal || kind == Kind::slowResp) flood.back().client->sendRaw(upgradeRequest);
  };
  for (int i = 0; i < fromOneAddress; ++i) open(QStringLiteral("127.0.0.2"), i);
  for (int i = 0; i < fromManyAddresses; ++i) open(QStringLiteral("127.0.3.%1").arg(1 + i % 250), i);
  const double openedAfter = clock.elapsed() / 1000.0;

  soak::ProcessFigures peak = baseline;
  QTimer drip;
  QObject::connect(&drip, &QTimer::timeout, [&] {
    for (FloodClient& f : flood) {
      if (f.client->closed()) continue;
      if (f.kind == Kind::slowUpgrade && f.dripped < upgradeRequest.size()) {
        f.client->sendRaw(upgradeRequest.substr(f.dripped++, 1));
      } else if (f.kind == Kind::slowResp && !f.client->unread().empty() && f.dripped < slowFrame.size()) {
        f.client->sendRaw(slowFrame.substr(f.dripped++, 1));
      }
    }
    const soak::ProcessFigures now = host.figures();
    peak.fds = std::max(peak.fds, now.fds);
    peak.threads = std::max(peak.threads, now.threads);
    peak.rssKb = std::max(peak.rssKb, now.rssKb);
  });
  drip.start(200);

  // The real viewer, in the middle of the flood.
  lantest::spinUntil([] { return false; }, 2000);
  const auto stillOpen = [&] {
    return int(
        std::count_if(flood.begin(), flood.end(), [](const FloodClient& f) { return !f.client->closed(); }));
  };
  const int heldWhenTheViewerCame = stillOpen();
  QElapsedTimer viewerClock;
  viewerClock.start();
  lantest::Viewer viewer(host.port);
  ASSERT_TRUE(viewer.authenticate(secret)) << viewer.failure << "\n" << host.host->err();
  const std::optional<std::string> offer = viewer.nextText();
  ASSERT_TRUE(offer) << host.host->err();
  EXPECT_NE(offer->find("\"offer\""), std::string::npos) << *offer;
  const double viewerSeconds = viewerClock.elapsed() / 1000.0;

  lantest::spinUntil([&] { return clock.elapsed() >= std::chrono::milliseconds(hold).count(); },
                     int(std::chrono::milliseconds(hold).count()) + 1000);
  ASSERT_TRUE(host.alive()) << host.host->err();
  // Every flood connection ends by the host's doing: refused, made room for another, or out of time.
  EXPECT_TRUE(lantest::spinUntil([&] { return stillOpen() == 0; }, 30000)) << stillOpen() << " still open";
  drip.stop();
  int answeredAfterChal = 0, upgraded = 0;
  for (FloodClient& f : flood) {
    if (f.kind != Kind::silentAfterChal && f.kind != Kind::slowResp) continue;
    const std::string& bytes = f.client->unread();
    if (bytes.rfind("HTTP/1.1 101", 0) != 0) continue;
    ++upgraded;
    if (bytes.find("\"ok\"") != std::string::npos) ++answeredAfterChal;
  }
  EXPECT_EQ(answeredAfterChal, 0);
  flood.clear();

  // The viewer leaves too; then the host holds what it held before the flood.
  viewer.socket().close();
  EXPECT_TRUE(lantest::spinUntil([&] { return host.lastStatus() == "Waiting (viewer not connected)"; }))
      << host.lastStatus();
  soak::ProcessFigures after = host.figures();
  for (int i = 0; i < 100 && after.fds > baseline.fds; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    after = host.figures();
  }
  // The caps decide what the host holds: its handshakes in progress, the viewer and its peer.
  EXPECT_LE(peak.fds, baseline.fds + pendingOverall + 32);
  EXPECT_LE(after.fds, baseline.fds + 1) << "a refused relay attempt may hold one for a moment";
  EXPECT_EQ(linesWith(kAuthedLine), 2);

  std::cout << "soak: flood of " << fromOneAddress << " connections from 127.0.0.2 and " << fromManyAddresses
            << " from 250 other addresses (silent, slow upgrade, silent after chal, slow resp) opened in "
            << openedAfter << " s and held " << std::chrono::seconds(hold).count() << " s\n"
            << "soak: flood connections still open when the viewer came " << heldWhenTheViewerCame
            << "; viewer authenticated and offered in " << viewerSeconds << " s; flood connections upgraded "
            << upgraded << "\n"
            << "soak: host fds baseline " << baseline.fds << ", peak " << peak.fds << ", after " << after.fds
            << "; threads baseline " << baseline.threads << ", peak " << peak.threads << ", after "
            << after.threads << "; RSS KiB baseline " << baseline.rssKb << ", peak " << peak.rssKb << "\n";
}

}  // namespace

int main(int argc, char** argv) { return lantest::runTests(argc, argv); }
