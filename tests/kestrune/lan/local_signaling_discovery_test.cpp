// Which port the LAN listener takes and how it is advertised, checked with avahi-browse against
// the private avahi-daemon that scripts/test.sh runs on lo.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include "dns_sd_browse.h"
#include "kestrune/lan/local_signal_channel.h"
#include "kestrune/lan/local_signaling_server.h"
#include "lan_test_support.h"
#include "support/log_capture.h"
#include "tolvek/protocol/local_net.h"
#include "tolvek/protocol/pairing.h"

using kestrune::LocalSignalChannel;
using kestrune::LocalSignalingServer;
using namespace lantest;

namespace {

// Category under which the listener's messages are logged; every logs.contains and logs.count call
// below filters on it.
const char* const kCategory = "local-signaling";
// The port the listener tries first. One test probes it to see that it is free, and another holds
// it to force the fallback to an ephemeral port.
constexpr uint16_t kFixedPort = tolvek::LocalNet::signalingPort;

// Empty when the tests run without the private avahi-daemon's bus; the tests that browse skip in
// that case.
QString systemBus() { return qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"); }

// libdbus reads the system-bus address once per process, so a test that brings its own bus must
// be the first to use one; CTest runs each such test in a process of its own.
bool systemBusUsed = false;

// Points the Avahi client library at another bus for the rest of the scope.
class SystemBusOverride {
 public:
  // Saves the old value before replacing it. A null QByteArray records that the variable was
  // unset, not just empty, so the destructor can tell the two apart.
  explicit SystemBusOverride(const QString& address) : saved_(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")) {
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
  }
  ~SystemBusOverride() {
    // A null saved value means the variable did not exist, so it is removed rather than set to an
    // empty string.
    if (saved_.isNull()) {
      qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    } else {
      qputenv("DBUS_SYSTEM_BUS_ADDRESS", saved_);
    }
  }
  SystemBusOverride(const SystemBusOverride&) = delete;
  SystemBusOverride& operator=(const SystemBusOverride&) = delete;

 private:
  QByteArray saved_;
};

class LocalSignalingDiscoveryTest : public ::testing::Test {
 protected:
  // Closes the channels before destroying the server, then runs the deferred deletions, so nothing
  // from this test is left over for the next test in the process.
  void TearDown() override {
    for (auto& c : channels) c->close();
    server.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Marks the process as having used a system bus, which makes the NEEDS_OWN_PROCESS tests skip if
  // they run later. Each channel the server hands over is kept in `channels`, which TearDown
  // closes.
  void start() {
    systemBusUsed = true;
    server->setOnViewerChannel([this](std::shared_ptr<kestrune::SignalChannel> c) {
      channels.push_back(std::static_pointer_cast<LocalSignalChannel>(std::move(c)));
    });
    server->start();
  }
  // Passes only when the handshake succeeds and the server also hands over a new channel. Counting
  // from `before` ignores channels left by earlier viewers.
  bool viewerAuthenticates() {
    Viewer viewer(server->port());
    const size_t before = channels.size();
    return viewer.authenticate(secret) && spinUntil([&] { return channels.size() > before; });
  }
  // The file log prefixes the listener's lines with "[local] "; occurrences() counts these exact
  // lines.
  std::string fileLogLine(const std::string& message) const { return "[local] " + message; }

  const std::string secret = tolvek::Pairing::generateSecret();
  const std::string sessionId = tolvek::Pairing::deriveSessionId(secret);
  // The first eight characters of the session id, used in the service name and in log lines. For
  // example, a session id starting "01234567" gives a service name ending "-01234567".
  const std::string sid8 = sessionId.substr(0, 8);
  testsupport::LogCapture logs;
  // Built for each test but not started; start() starts it and TearDown resets it.
  std::unique_ptr<LocalSignalingServer> server = std::make_unique<LocalSignalingServer>(sessionId, secret);
  std::vector<std::shared_ptr<LocalSignalChannel>> channels;
};

TEST_F(LocalSignalingDiscoveryTest, ServiceNameIsPrefixPlusEightCharactersOfTheSessionId) {
  EXPECT_EQ(LocalSignalingServer::serviceName("0123456789abcdef0123456789abcdef"), "Orvane-01234567");
  EXPECT_EQ(LocalSignalingServer::serviceType, "_orvane._tcp");
}

TEST_F(LocalSignalingDiscoveryTest, UsesTheFixedPortWhenItIsFree) {
  {
    // The probe lives only inside this scope, so the port is free again before start(). A failed
    // bind means another process holds the port, so the fixed-port path cannot be checked.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::Any, kFixedPort)) GTEST_SKIP() << "port 50327 is held by another process";
  }
  // The file log is shared by every test in the process, so only the text written after this
  // offset is checked. A count of exactly 1 shows the advertising line was written once.
  const size_t fileLogStart = fileLogText().size();
  start();
  ASSERT_TRUE(server->isListening());
  EXPECT_EQ(server->port(), kFixedPort);
  EXPECT_TRUE(logs.contains(kCategory, "local listening on fixed port 50327"));
  EXPECT_TRUE(logs.contains(kCategory, "local signaling listening + Bonjour advertising (sid " + sid8 + ")"));
  EXPECT_EQ(logs.count(kCategory, "fixed port busy"), 0);
  const std::string fileLog = fileLogText().substr(fileLogStart);
  EXPECT_EQ(occurrences(fileLog, fileLogLine("Bonjour 広告開始 (_orvane._tcp, sid=" + sid8 + ")")), 1);
  EXPECT_TRUE(viewerAuthenticates());
}

TEST_F(LocalSignalingDiscoveryTest, BusyFixedPortFallsBackAndAdvertisesTheActualPort) {
  QTcpServer blocker;
  blocker.listen(QHostAddress::Any, kFixedPort);  // when this fails, someone else holds it: busy either way
  const size_t fileLogStart = fileLogText().size();
  start();
  ASSERT_TRUE(server->isListening());
  EXPECT_NE(server->port(), kFixedPort);
  // Port 0 would mean the server took no real port.
  EXPECT_NE(server->port(), 0);
  EXPECT_TRUE(logs.contains(kCategory, "fixed port busy; local listening on ephemeral port (Bonjour only)"));
  EXPECT_EQ(logs.count(kCategory, "local listening on fixed port"), 0);
  const std::string fileLog = fileLogText().substr(fileLogStart);
  EXPECT_EQ(occurrences(fileLog, fileLogLine("固定ポート使用中 → ephemeral で listen (Bonjour のみ)")), 1);
  EXPECT_EQ(occurrences(fileLog, fileLogLine("Bonjour 広告開始 (_orvane._tcp, sid=" + sid8 + ")")), 1);
  EXPECT_TRUE(viewerAuthenticates());

  // Only the advertisement check needs the private daemon; the listener checks above run without
  // it.
  if (systemBus().isEmpty())
    GTEST_SKIP() << "no private avahi-daemon (DBUS_SYSTEM_BUS_ADDRESS unset); run scripts/test.sh";
  // browseUntil retries up to 40 times with 250 ms pauses, because the advertiser registers from
  // posted events after start().
  auto advertised = browseUntil(systemBus(), "Orvane-" + sid8);
  ASSERT_TRUE(advertised) << "avahi-browse does not show Orvane-" << sid8;
  EXPECT_EQ(advertised->port, server->port());
  // avahi-browse -p prints the TXT record in double quotes, holding the full session id, not just
  // sid8.
  EXPECT_EQ(advertised->txt, "\"sid=" + sessionId + "\"");
}

TEST_F(LocalSignalingDiscoveryTest, StopWithdrawsTheAdvertisement) {
  if (systemBus().isEmpty())
    GTEST_SKIP() << "no private avahi-daemon (DBUS_SYSTEM_BUS_ADDRESS unset); run scripts/test.sh";
  start();
  ASSERT_TRUE(browseUntil(systemBus(), "Orvane-" + sid8));
  server->stop();
  // After stop() the name must disappear within browseUntil's retries.
  EXPECT_FALSE(browseUntil(systemBus(), "Orvane-" + sid8, /*present=*/false));
}

// Runs a process until the test ends.
class Service {
 public:
  // An empty `bus` leaves the environment as inherited. Merged channels let waitForOutput see
  // stderr as well.
  Service(const QString& program, const QStringList& args, const QString& bus = {}) {
    if (!bus.isEmpty()) {
      auto env = QProcessEnvironment::systemEnvironment();
      env.insert("DBUS_SYSTEM_BUS_ADDRESS", bus);
      process_.setProcessEnvironment(env);
    }
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program, args);
  }
  ~Service() { stop(); }
  // terminate() asks the process to end, and the event loop then spins until it has exited (up to
  // spinUntil's default limit).
  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    spinUntil([&] { return process_.state() == QProcess::NotRunning; });
  }
  // readAll drains what has arrived, so output is gathered across polls. Returns false when the
  // process exits or the limit passes before `text` appears.
  bool waitForOutput(const QByteArray& text) {
    return spinUntil([&] {
             output_ += process_.readAll();
             return output_.contains(text) || process_.state() == QProcess::NotRunning;
           }) &&
           output_.contains(text);
  }

 private:
  QProcess process_;
  QByteArray output_;
};

// avahi-daemon on a bus of our own. A private mount namespace keeps its fixed pid file apart
// from the test run's daemon, and a private network namespace (with a loopback of its own)
// keeps the two mDNS responders from answering each other's probes.
std::unique_ptr<Service> startAvahi(const QTemporaryDir& dir, const QString& bus) {
  // Limits the daemon to IPv4 on lo, with no wide-area lookups and no host-info or workstation
  // records.
  QFile conf(dir.filePath("avahi-daemon.conf"));
  conf.open(QIODevice::WriteOnly);
  conf.write(
      "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
      "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n");
  conf.close();
  // unshare gives the daemon new mount and network namespaces. The shell brings lo up there,
  // mounts a tmpfs over /run/avahi-daemon, then execs the arguments after "avahi", which becomes
  // $0.
  auto avahi = std::make_unique<Service>(
      "unshare",
      QStringList{"--mount", "--net", "sh", "-c",
                  "ip link set lo up && mount -t tmpfs tmpfs /run/avahi-daemon && exec \"$@\"", "avahi",
                  "avahi-daemon", "-f", conf.fileName(), "--no-drop-root", "--no-chroot", "--no-rlimits"},
      bus);
  // Returns nullptr when the daemon exits or has not reported startup within the limit.
  if (!avahi->waitForOutput("Server startup complete")) return nullptr;
  return avahi;
}

// systemBusUsed is set by start(). These tests skip when another test in the same process already
// used a bus.
#define NEEDS_OWN_PROCESS() \
  if (systemBusUsed) GTEST_SKIP() << "needs a process of its own (CTest runs it so)"

TEST_F(LocalSignalingDiscoveryTest, AdvertisesOnceTheDaemonAppearsAndAgainAfterItRestartsInItsOwnProcess) {
  NEEDS_OWN_PROCESS();
  if (geteuid() != 0) GTEST_SKIP() << "starting avahi-daemon needs root";
  if (!QFile::exists("/run/avahi-daemon"))
    GTEST_SKIP() << "/run/avahi-daemon is missing; run scripts/test.sh";
  QTemporaryDir dir;
  QFile busConf(dir.filePath("bus.conf"));
  busConf.open(QIODevice::WriteOnly);
  const QString socket = dir.filePath("bus");
  // A system-type bus on a socket in the temporary folder. Its policy lets any user own any name
  // and send anywhere, so both avahi-daemon and the server's client can use it.
  busConf.write(
      QStringLiteral("<busconfig><type>system</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                     "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "</policy></busconfig>")
          .arg(socket)
          .toUtf8());
  busConf.close();
  Service bus("dbus-daemon",
              {"--config-file=" + busConf.fileName(), "--nofork", "--nopidfile", "--print-address"});
  // dbus-daemon prints its address only once it is listening, so this wait ensures the socket
  // exists before anyone connects.
  ASSERT_TRUE(bus.waitForOutput("unix:path="));
  const QString busAddress = "unix:path=" + socket;

  // Set before start() so the server's Avahi client uses this bus; the override lasts until the
  // test ends.
  SystemBusOverride useOurBus(busAddress);
  start();
  // No daemon is on the bus yet. The server must log that it will advertise later, and it must
  // still serve viewers meanwhile.
  ASSERT_TRUE(spinUntil(
      [&] { return logs.contains(kCategory, "DNS-SD daemon not running; advertising once it starts"); }));
  EXPECT_TRUE(viewerAuthenticates());

  auto avahi = startAvahi(dir, busAddress);
  ASSERT_TRUE(avahi);
  auto advertised = browseUntil(busAddress, "Orvane-" + sid8);
  ASSERT_TRUE(advertised);
  EXPECT_EQ(advertised->port, server->port());

  // Destroying the Service terminates the daemon. The server must notice it is gone and advertise
  // again once a new daemon is up.
  avahi.reset();
  ASSERT_TRUE(
      spinUntil([&] { return logs.contains(kCategory, "DNS-SD daemon gone; advertising once it is back"); }));
  avahi = startAvahi(dir, busAddress);
  ASSERT_TRUE(avahi);
  EXPECT_TRUE(browseUntil(busAddress, "Orvane-" + sid8));
}

TEST_F(LocalSignalingDiscoveryTest, WithoutASystemBusTheListenerKeepsServingInItsOwnProcess) {
  NEEDS_OWN_PROCESS();
  QTemporaryDir dir;
  // Points at a socket that is never created, so reaching the bus fails. The server must log
  // "DNS-SD unavailable (" exactly once and keep listening.
  SystemBusOverride noBus("unix:path=" + dir.filePath("no-bus"));
  start();
  ASSERT_TRUE(server->isListening());
  EXPECT_EQ(logs.count(kCategory, "DNS-SD unavailable ("), 1);
  EXPECT_TRUE(viewerAuthenticates());
}

}  // namespace

// runTests points XDG_STATE_HOME at a temporary folder so the file log is written there.
int main(int argc, char** argv) { return lantest::runTests(argc, argv); }
