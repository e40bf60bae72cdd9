// The orvane executable end to end: on a private Xvfb, without a keyring, it prints a pairing a
// viewer can use, serves a LAN viewer that proves the secret with an offer, and stops cleanly.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QProcess>
#include <QTcpServer>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <regex>

#include "host_process.h"
#include "kestrune/lan/lan_test_support.h"
#include "support/x11_desktop.h"
#include "support/xvfb_server.h"
#include "tolvek/protocol/pairing.h"
#include "tolvek/protocol/signal_message.h"
#include "tolvek/signaling/signaling_client.h"

using apptest::HostProcess;

namespace {

// A loopback address nobody listens on: the relay loop fails fast and retries there.
std::string closedRelayURL() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return "ws://127.0.0.1:" + std::to_string(port);
}

std::string relayURL() {
  const char* testRelay = std::getenv("ORVANE_TEST_RELAY_URL");
  return testRelay && *testRelay ? std::string(testRelay) : closedRelayURL();
}

// No Secret Service: the bus address leads nowhere.
const std::pair<const std::string, std::optional<std::string>> kNoKeyring = {
    "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-no-session-bus"};

class OrvaneProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "orvane-process-test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }

  void startXvfb() {
    xvfb.emplace(testsupport::XvfbServer::Options{.width = 1280, .height = 720, .extraArgs = {}});
    ASSERT_TRUE(xvfb->running()) << xvfb->error();
  }

  // `orvane --headless` on the private Xvfb (started here unless it is already), without a
  // keyring, until it has printed its pairing.
  void launchHeadless(const std::string& relay) {
    if (!xvfb) {
      ASSERT_NO_FATAL_FAILURE(startXvfb());
    }
    host.emplace(
        std::vector<std::string>{"--headless"},
        std::map<std::string, std::optional<std::string>>{
            kNoKeyring, {"DISPLAY", xvfb->display()}, {"KTN_RELAY_URL", relay}, {"KTN_ICE_LOOPBACK", "1"}});
    ASSERT_TRUE(host->started());
    const std::optional<std::string> qrText = host->waitForLine("pairing: ");
    ASSERT_TRUE(qrText) << host->out() << host->err();
    pairing = tolvek::PairingPayload::parse(*qrText);
    ASSERT_TRUE(pairing) << *qrText;
  }

  void expectCleanExitOnSigterm() {
    host->signal(SIGTERM);
    const std::optional<int> status = host->waitForExit();
    ASSERT_TRUE(status) << "orvane did not end after SIGTERM\n" << host->err();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status << "\n"
                                                                 << host->err();
  }

  std::optional<testsupport::XvfbServer> xvfb;
  std::optional<HostProcess> host;
  std::optional<tolvek::PairingPayload> pairing;
};

TEST_F(OrvaneProcessTest, HeadlessHostPairsALanViewerAndStopsCleanly) {
  const std::string relay = relayURL();
  ASSERT_NO_FATAL_FAILURE(launchHeadless(relay));
  EXPECT_EQ(pairing->u, relay);
  // Into a file (not a terminal) the QR code is not drawn: it would only keep the secret again.
  EXPECT_EQ(host->out().find("\u2580"), std::string::npos) << host->out();

  const std::optional<std::string> portText = host->waitForLine("lan: listening on port ");
  ASSERT_TRUE(portText) << host->out() << host->err();
  const int port = std::stoi(*portText);
  ASSERT_GT(port, 0);

  lantest::Viewer viewer(static_cast<uint16_t>(port));
  ASSERT_TRUE(viewer.authenticate(pairing->s)) << viewer.failure;
  const std::optional<std::string> first = viewer.nextText();
  ASSERT_TRUE(first) << host->err();
  const tolvek::Result<tolvek::SignalMessage> offer = tolvek::decodeSignalMessage(*first);
  ASSERT_TRUE(offer) << *first;
  const auto* sdp = std::get_if<tolvek::signal::Offer>(&*offer);
  ASSERT_NE(sdp, nullptr) << *first;
  EXPECT_NE(sdp->sdp.find("m=video"), std::string::npos);
  EXPECT_NE(sdp->sdp.find("H264"), std::string::npos);
  EXPECT_TRUE(host->waitForLine("status: Connected (viewer)")) << host->out();

  expectCleanExitOnSigterm();
  // Without a keyring the host said so and ran anyway.
  EXPECT_NE(host->err().find("kept in memory"), std::string::npos) << host->err();
  const std::string fileLog = host->stateFile("Kestrune/host.log");
  EXPECT_NE(fileLog.find("[app] ──────── app 起動 ────────"), std::string::npos) << fileLog;
  EXPECT_NE(fileLog.find("[host] viewer 接続 (local) → offer 生成"), std::string::npos) << fileLog;
}

// "Max open files" of a running process: {soft, hard}.
std::optional<std::pair<std::string, std::string>> openFileLimits(pid_t pid) {
  std::istringstream lines(apptest::readFile("/proc/" + std::to_string(pid) + "/limits"));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream fields(line.substr(std::strlen("Max open files")));
    std::pair<std::string, std::string> limits;
    fields >> limits.first >> limits.second;
    return limits;
  }
  return std::nullopt;
}

// Started the way a desktop often starts it, with a soft limit far below the hard one, the host
// raises it, so its own connection caps decide and not the descriptor limit.
TEST_F(OrvaneProcessTest, HostRaisesItsOpenFileLimitToTheHardLimit) {
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max <= 256) GTEST_SKIP() << "the hard limit leaves nothing to raise";
  {
    // The child inherits the low limit; this process gets its own back at once.
    struct Restore {
      rlimit limit;
      ~Restore() { setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{own};
    rlimit low = own;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    ASSERT_NO_FATAL_FAILURE(launchHeadless(closedRelayURL()));
  }

  const auto limits = openFileLimits(host->pid());
  ASSERT_TRUE(limits);
  EXPECT_EQ(limits->first, limits->second);
  EXPECT_EQ(limits->second, std::to_string(own.rlim_max));
  EXPECT_NE(host->err().find("open descriptor limit " + std::to_string(own.rlim_max)), std::string::npos)
      << host->err();
  expectCleanExitOnSigterm();
}

TEST_F(OrvaneProcessTest, RelayViewerGetsAnOfferThroughTheRelay) {
  const char* testRelay = std::getenv("ORVANE_TEST_RELAY_URL");
  if (!testRelay || !*testRelay) GTEST_SKIP() << "needs the relay of scripts/test.sh (ORVANE_TEST_RELAY_URL)";
  ASSERT_NO_FATAL_FAILURE(launchHeadless(testRelay));

  // The viewer joins the host's room; the host answers its arrival with an offer.
  using tolvek::SignalingClient;
  SignalingClient viewer(QUrl(QString::fromStdString(*pairing->signalingURL("viewer"))), pairing->s);
  std::optional<std::string> offerSdp;
  QObject::connect(&viewer, &SignalingClient::event, &viewer, [&](const SignalingClient::Event& e) {
    if (const auto* m = std::get_if<SignalingClient::Event::Message>(&e.value)) {
      if (const auto* offer = std::get_if<tolvek::signal::Offer>(&m->message)) offerSdp = offer->sdp;
    }
  });
  viewer.connect();
  ASSERT_TRUE(lantest::spinUntil([&] { return offerSdp.has_value(); }, 60000)) << host->err();
  EXPECT_NE(offerSdp->find("m=video"), std::string::npos);
  EXPECT_TRUE(host->waitForLine("status: Connected (viewer)")) << host->out();
  viewer.close();

  expectCleanExitOnSigterm();
  EXPECT_NE(host->stateFile("Kestrune/host.log").find("[host] viewer 接続 (cloud) → offer 生成"),
            std::string::npos);
}

// With windows the pairing is shown by the settings window only: the output of a desktop session
// is usually kept (journal, ~/.xsession-errors), and with it every secret printed there.
TEST_F(OrvaneProcessTest, WindowedHostPrintsNoPairing) {
  ASSERT_NO_FATAL_FAILURE(startXvfb());
  host.emplace(std::vector<std::string>{},
               std::map<std::string, std::optional<std::string>>{kNoKeyring,
                                                                 {"DISPLAY", xvfb->display()},
                                                                 {"QT_QPA_PLATFORM", "offscreen"},
                                                                 {"KTN_RELAY_URL", closedRelayURL()}});
  ASSERT_TRUE(host->started());
  // The status follows where the pairing would be printed.
  ASSERT_TRUE(host->waitForLine("status: ")) << host->out() << host->err();
  ASSERT_TRUE(host->waitForLine("lan: listening on port ")) << host->out() << host->err();
  expectCleanExitOnSigterm();

  // A keyring problem may still be told on a "pairing: " line; the pairing text itself is not.
  EXPECT_FALSE(host->waitForLine("pairing: {", std::chrono::seconds(0))) << host->out();
  for (const std::string& output : {host->out(), host->err()}) {
    EXPECT_EQ(output.find("\"s\":"), std::string::npos) << output;  // the secret's key in the pairing text
    EXPECT_EQ(output.find("\u2580"), std::string::npos) << output;  // a QR code
  }
}

// A phone that left the network without closing its socket, played by a viewer process frozen
// with SIGSTOP: its socket stays open but answers nothing. It must not keep a relay viewer out.
TEST_F(OrvaneProcessTest, FrozenLanViewerMakesWayForAWaitingRelayViewer) {
  const char* testRelay = std::getenv("ORVANE_TEST_RELAY_URL");
  if (!testRelay || !*testRelay) GTEST_SKIP() << "needs the relay of scripts/test.sh (ORVANE_TEST_RELAY_URL)";
  ASSERT_NO_FATAL_FAILURE(launchHeadless(testRelay));
  const std::optional<std::string> portText = host->waitForLine("lan: listening on port ");
  ASSERT_TRUE(portText) << host->out() << host->err();

  QProcess lanViewer;
  std::string lanOutput;
  QObject::connect(&lanViewer, &QProcess::readyReadStandardOutput,
                   [&] { lanOutput += lanViewer.readAllStandardOutput().toStdString(); });
  lanViewer.start(LAN_VIEWER_BINARY, {QString::fromStdString(*portText), QString::fromStdString(pairing->s)});
  const auto lanViewerGot = [&](const std::string& text) {
    return lanOutput.find(text) != std::string::npos;
  };
  ASSERT_TRUE(lantest::spinUntil([&] { return lanViewerGot("\"type\":\"offer\""); }, 60000)) << lanOutput;
  ASSERT_TRUE(host->waitForLine("status: Connected (viewer)")) << host->out();

  using tolvek::SignalingClient;
  SignalingClient relayViewer(QUrl(QString::fromStdString(*pairing->signalingURL("viewer"))), pairing->s);
  bool relayOffered = false;
  QObject::connect(&relayViewer, &SignalingClient::event, &relayViewer, [&](const SignalingClient::Event& e) {
    if (const auto* m = std::get_if<SignalingClient::Event::Message>(&e.value)) {
      relayOffered = relayOffered || std::holds_alternative<tolvek::signal::Offer>(m->message);
    }
  });
  relayViewer.connect();
  const auto fileLogHas = [&](const std::string& line) {
    return host->stateFile("Kestrune/host.log").find(line) != std::string::npos;
  };
  ASSERT_TRUE(
      lantest::spinUntil([&] { return fileLogHas("cloud viewer 無視 (local 接続を優先維持)"); }, 60000));

  ::kill(pid_t(lanViewer.processId()), SIGSTOP);
  // The ping deadline (30 s) plus a generous margin.
  EXPECT_TRUE(lantest::spinUntil([&] { return relayOffered; }, 120000)) << host->err();
  EXPECT_TRUE(fileLogHas("viewer 切断 (local): ping timeout (30s) → 待機"));
  EXPECT_TRUE(fileLogHas("viewer 接続 (cloud) → offer 生成"));
  relayViewer.close();
  lanViewer.kill();
  lanViewer.waitForFinished();

  expectCleanExitOnSigterm();
}

TEST_F(OrvaneProcessTest, DarkDesktopGetsAVirtualDisplayUntilTheHostStops) {
  ASSERT_NO_FATAL_FAILURE(startXvfb());
  testsupport::X11Desktop desktop(xvfb->display());
  ASSERT_TRUE(desktop.ok());
  // What a closed lid leaves: no display lit.
  ASSERT_TRUE(desktop.crtcsOff());
  auto portableShown = [&] {
    const std::vector<std::string> names = desktop.monitorNames();
    return std::find(names.begin(), names.end(), "Orvane Portable") != names.end();
  };

  ASSERT_NO_FATAL_FAILURE(launchHeadless(closedRelayURL()));
  ASSERT_TRUE(host->waitForLine("status: Waiting (viewer not connected)")) << host->out() << host->err();
  ASSERT_TRUE(lantest::spinUntil(portableShown)) << host->err();

  expectCleanExitOnSigterm();
  EXPECT_FALSE(portableShown());
}

TEST_F(OrvaneProcessTest, CommandLineActions) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    std::regex output;
    std::string error;  // part of what goes to stderr
  };
  const Case cases[] = {
      {"version", {"--version"}, 0, std::regex(R"(^orvane \d+\.\d+\.\d+\n$)"), ""},
      {"help", {"--help"}, 0, std::regex(R"(--headless[^]*--print-pairing[^]*KTN_RELAY_URL)"), ""},
      {"unknown option", {"--bogus"}, 2, std::regex("^$"), "unknown option: --bogus"},
      {"two actions", {"--headless", "--print-pairing"}, 2, std::regex("^$"), "exclude each other"},
      // A secret nobody keeps would not match the host's next start: nothing is printed.
      {"print pairing without a keyring", {"--print-pairing"}, 1, std::regex("^$"), "cannot be kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostProcess process(c.arguments, {kNoKeyring, {"DISPLAY", std::nullopt}});
    ASSERT_TRUE(process.started());
    const std::optional<int> status = process.waitForExit();
    ASSERT_TRUE(status) << process.err();
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), c.exitCode) << process.err();
    EXPECT_TRUE(std::regex_search(process.out(), c.output)) << process.out();
    EXPECT_NE(process.err().find(c.error), std::string::npos) << process.err();
  }
}

// Against the private gnome-keyring of scripts/test.sh only, never the user's own.
TEST_F(OrvaneProcessTest, PrintPairingWithAKeyringGivesTheSameSecretEveryTime) {
  if (qgetenv("ORVANE_TEST_KEYRING") != "1") {
    if (qEnvironmentVariableIsSet("ORVANE_TEST_RUN_DIR"))
      FAIL() << "scripts/test.sh did not provide its keyring";
    GTEST_SKIP() << "needs the private gnome-keyring of scripts/test.sh";
  }
  auto clearItem = [] {
    std::system("env -u DISPLAY secret-tool clear server app.orvane.Orvane.account user pairingSecret");
  };
  clearItem();
  auto printPairing = [](std::optional<std::string> relay) -> std::optional<tolvek::PairingPayload> {
    HostProcess process({"--print-pairing"}, {{"KTN_RELAY_URL", relay}, {"DISPLAY", std::nullopt}});
    const std::optional<int> status = process.waitForExit();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << process.err();
    std::string text = process.out();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return tolvek::PairingPayload::parse(text);
  };

  const std::optional<tolvek::PairingPayload> first = printPairing("ws://127.0.0.1:9");
  const std::optional<tolvek::PairingPayload> second = printPairing("http://127.0.0.1:9");
  clearItem();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->s, second->s);
  EXPECT_EQ(first->u, "ws://127.0.0.1:9");
  // Not a WebSocket address: the default relay instead.
  EXPECT_EQ(second->u, std::string(tolvek::Pairing::defaultSignalingBaseURL));
}

}  // namespace
