// The relay program and coturn as scripts/test.sh runs them: credentials fetched from the relay
// open a real TURN allocation, and kit clients meet in a room of the running relay.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <cstdlib>

#include "tolvek/protocol/pairing.h"
#include "tolvek/signaling/signaling_client.h"
#include "tolvek/signaling/spin.h"
#include "tolvek/signaling/turn_credentials_fetcher.h"

using testsupport::spinUntil;

namespace {

// Fixture for tests against an already running relay and coturn, whose addresses come from the
// environment. fetch gets TURN credentials the way a host does, and runTurnClient drives coturn's
// turnutils_uclient with them.
class RelayProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* relay = std::getenv("ORVANE_TEST_RELAY_URL");
    const char* turn = std::getenv("ORVANE_TEST_TURN_URL");
    // GTEST_SKIP in SetUp reports every test of this fixture as skipped, not failed, unless both
    // variables are set, so plain test runs without the external processes still pass.
    if (!relay || !turn) GTEST_SKIP() << "needs the relay and coturn of scripts/test.sh";
    relayUrl = relay;
    turnUrl = turn;
  }

  // As the host does it: from inside its room, which the relay requires.
  std::vector<tolvek::IceServer> fetch(const std::string& secret) {
    // The relay URL and the secret together yield the room's signaling URL. signalingURL is
    // dereferenced without a check, so it must produce a value for this relay URL.
    const tolvek::PairingPayload pairing(relayUrl, secret);
    tolvek::SignalingClient host(QUrl(QString::fromStdString(*pairing.signalingURL("host"))), secret);
    bool inRoom = false;
    QObject::connect(
        &host, &tolvek::SignalingClient::event, &host, [&](const tolvek::SignalingClient::Event& e) {
          // Latches on the first Message event, such as the relay's Waiting notice, rather than on
          // connection alone. The relay only issues credentials once the host is actually in the
          // room.
          inRoom = inRoom || std::holds_alternative<tolvek::SignalingClient::Event::Message>(e.value);
        });
    host.connect();
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value. On failure the fetch still runs, and the test fails later.
    EXPECT_TRUE(spinUntil([&] { return inRoom; }));
    tolvek::TurnCredentialsFetcher fetcher;
    std::optional<std::vector<tolvek::IceServer>> servers;
    // The coroutine lambda is started at once and writes its result through `out`. The returned
    // Task is dropped, so the result is only seen by spinning until servers holds a value.
    [](tolvek::TurnCredentialsFetcher* f, tolvek::PairingPayload p,
       std::optional<std::vector<tolvek::IceServer>>* out) -> QCoro::Task<> {
      *out = co_await f->fetch(std::move(p), false, 5.0);
    }(&fetcher, tolvek::PairingPayload(relayUrl, secret), &servers);
    EXPECT_TRUE(spinUntil([&] { return servers.has_value(); }));
    // On timeout this returns an empty list. The callers' find_if then yields end(), and their
    // ASSERT_NE stops the test with a clear message.
    return servers.value_or(std::vector<tolvek::IceServer>{});
  }

  // Allocates on coturn with these credentials and relays a few packets between two clients, or
  // with `peer` towards that address.
  QProcess::ExitStatus runTurnClient(const std::string& username, const std::string& password, int* exitCode,
                                     QByteArray* output, const QString& peer = {}) {
    const QString port = QString::fromStdString(turnUrl.substr(turnUrl.rfind(':') + 1));
    QProcess client;
    // Merging stdout and stderr puts everything the tool prints into `output`, which the tests
    // search for "tot_recv_msgs=12" and "403".
    client.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList target =
        peer.isEmpty() ? QStringList{"-y", "-n", "3"} : QStringList{"-e", peer, "-n", "1"};
    client.start("turnutils_uclient",
                 target + QStringList{"-p", port, "-u", QString::fromStdString(username), "-w",
                                      QString::fromStdString(password), "127.0.0.1"});
    // After 60 s a client still running is killed, and the second wait reaps it. Its exit status
    // is then not NormalExit, which the callers' ASSERT_EQ rejects.
    if (!client.waitForFinished(60000)) client.kill();
    client.waitForFinished();
    *exitCode = client.exitCode();
    *output = client.readAll();
    return client.exitStatus();
  }

  std::string relayUrl;
  std::string turnUrl;
};

// One valid allocation and one refused one with the same username, showing that coturn checks the
// password against the relay's shared secret.
TEST_F(RelayProcessTest, FetchedCredentialsOpenATurnAllocationAndTamperedOnesDoNot) {
  const std::vector<tolvek::IceServer> servers = fetch(tolvek::Pairing::generateSecret());
  const auto turn =
      std::find_if(servers.begin(), servers.end(), [](const auto& s) { return s.username.has_value(); });
  ASSERT_NE(turn, servers.end()) << "the relay answered without TURN credentials";
  // The issued URL list must be exactly the configured TURN URL, with nothing added.
  EXPECT_EQ(turn->urls, std::vector<std::string>{turnUrl});

  int exitCode = -1;
  QByteArray output;
  ASSERT_EQ(runTurnClient(*turn->username, *turn->credential, &exitCode, &output), QProcess::NormalExit);
  EXPECT_EQ(exitCode, 0) << output.toStdString();
  // A zero exit code alone would not show that data moved, so the received-message total the tool
  // prints must be exactly 12.
  EXPECT_TRUE(output.contains("tot_recv_msgs=12")) << output.toStdString();

  std::string tampered = *turn->credential;
  // 'A' becomes 'B' and anything else becomes 'A', so the tampered password always differs from
  // the real one while keeping its length.
  tampered[0] = tampered[0] == 'A' ? 'B' : 'A';
  // Only a nonzero exit code is required here; how the client ended is not checked.
  runTurnClient(*turn->username, tampered, &exitCode, &output);
  EXPECT_NE(exitCode, 0) << output.toStdString();
}

// Credentials must not open the operator's own networks: coturn refuses private, loopback,
// link-local and metadata peers (the tests' one exception is 127.0.0.1).
TEST_F(RelayProcessTest, CoturnRefusesPeersOnPrivateLoopbackAndMetadataAddresses) {
  const std::vector<tolvek::IceServer> servers = fetch(tolvek::Pairing::generateSecret());
  const auto turn =
      std::find_if(servers.begin(), servers.end(), [](const auto& s) { return s.username.has_value(); });
  ASSERT_NE(turn, servers.end()) << "the relay answered without TURN credentials";
  struct Case {
    const char* peer;
    bool allowed;
  };
  const Case cases[] = {
      {"127.0.0.1", true},    {"127.0.0.2", false},  {"10.0.0.1", false},        {"172.16.0.1", false},
      {"192.168.1.1", false}, {"100.64.0.1", false}, {"169.254.169.254", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer);
    int exitCode = -1;
    QByteArray output;
    ASSERT_EQ(runTurnClient(*turn->username, *turn->credential, &exitCode, &output, c.peer),
              QProcess::NormalExit);
    // Both checks must agree: an allowed peer exits with 0 and prints no 403, while a refused one
    // exits nonzero and prints a 403.
    EXPECT_EQ(exitCode == 0, c.allowed) << output.toStdString();
    EXPECT_EQ(output.contains("403"), !c.allowed) << output.toStdString();
  }
}

TEST_F(RelayProcessTest, HostAndViewerClientsMeetInARoom) {
  using tolvek::SignalingClient;
  using Event = SignalingClient::Event;
  const tolvek::PairingPayload pairing(relayUrl, tolvek::Pairing::generateSecret());
  SignalingClient host(QUrl(QString::fromStdString(*pairing.signalingURL("host"))), pairing.s);
  SignalingClient viewer(QUrl(QString::fromStdString(*pairing.signalingURL("viewer"))), pairing.s);
  std::vector<Event> hostEvents;
  QObject::connect(&host, &SignalingClient::event, &host, [&](const Event& e) { hostEvents.push_back(e); });
  host.connect();
  // The host's first two events, connection and the Waiting notice, must arrive before the viewer
  // connects, so that PeerJoined is exactly the third event.
  ASSERT_TRUE(spinUntil([&] { return hostEvents.size() == 2; }));
  viewer.connect();
  ASSERT_TRUE(spinUntil([&] { return hostEvents.size() == 3; }));
  EXPECT_EQ(hostEvents[1], Event::message(tolvek::signal::Waiting{}));
  EXPECT_EQ(hostEvents[2], Event::message(tolvek::signal::PeerJoined{"viewer"}));
}

}  // namespace

int main(int argc, char** argv) {
  // Qt's event loop, QProcess and the sockets need an application instance, created before any
  // test runs.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
