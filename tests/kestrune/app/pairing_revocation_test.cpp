// Regenerating the pairing while the host runs, with the real LAN listener and the relay of
// scripts/test.sh: the old secret loses its access at once, not at the next start. Peer,
// capture and displays are fakes; what matters here is who the transports let in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "app_state_harness.h"
#include "kestrune/app/environment/signaling_relay_client.h"
#include "kestrune/lan/dns_sd_browse.h"
#include "kestrune/lan/lan_test_support.h"
#include "kestrune/lan/local_signaling_server.h"
#include "kestrune/session/fake_environment.h"
#include "kestrune/session/host_session.h"
#include "tolvek/signaling/signaling_client.h"

namespace {

using kestrune::SessionStatus;

// Forwards every SessionControl call unchanged to a real HostSession, so the harness drives the
// real session logic while the environment passed in supplies fakes.
class RealSession final : public kestrune::SessionControl {
 public:
  explicit RealSession(kestrune::HostEnvironment env) : session_(std::move(env)) {}
  void start() override { session_.start(); }
  void stop() override { session_.stop(); }
  void setOnStatus(std::function<void(SessionStatus)> onStatus) override { session_.setOnStatus(onStatus); }
  void setInputRouter(std::shared_ptr<kestrune::InputRouting> router) override {
    session_.setInputRouter(router);
  }
  void pairingChanged() override { session_.pairingChanged(); }
  void destroyVirtualDisplay() override { session_.destroyVirtualDisplay(); }

 private:
  kestrune::HostSession session_;
};

// The real LAN server, telling the test where it listens.
class PortReportingListener final : public kestrune::LanListener {
 public:
  PortReportingListener(std::string sessionId, std::string secret, std::shared_ptr<std::atomic<int>> port)
      : server_(std::move(sessionId), std::move(secret)), port_(std::move(port)) {}
  void setOnViewerChannel(std::function<void(std::shared_ptr<kestrune::SignalChannel>)> callback) override {
    server_.setOnViewerChannel(std::move(callback));
  }
  // The port is published only after the server has started, which is what the test's `*lanPort >
  // 0` waits on; stop() leaves the last port in place.
  void start() override {
    server_.start();
    *port_ = server_.port();
  }
  void stop() override { server_.stop(); }

 private:
  kestrune::LocalSignalingServer server_;
  std::shared_ptr<std::atomic<int>> port_;
};

// A viewer in one relay room that records the offers it gets.
class RelayViewer {
 public:
  // Joins the relay room named by the pairing's signaling URL in the viewer role, authenticated
  // with the pairing's secret, and connects at once from the constructor.
  explicit RelayViewer(const tolvek::PairingPayload& pairing)
      : client_(QUrl(QString::fromStdString(*pairing.signalingURL("viewer"))), pairing.s) {
    QObject::connect(&client_, &tolvek::SignalingClient::event, &client_,
                     [this](const tolvek::SignalingClient::Event& e) {
                       if (const auto* m = std::get_if<tolvek::SignalingClient::Event::Message>(&e.value)) {
                         // Only offers are counted; every other message or event is ignored.
                         offers += std::holds_alternative<tolvek::signal::Offer>(m->message) ? 1 : 0;
                       }
                     });
    client_.connect();
  }
  ~RelayViewer() { client_.close(); }
  int offers = 0;

 private:
  tolvek::SignalingClient client_;
};

// Under scripts/test.sh (ORVANE_TEST_RUN_DIR set) a missing relay fails the test; in any other run
// it is skipped.
TEST(PairingRevocation, OldSecretIsRefusedOnTheLanAndThroughTheRelayRightAfterRegeneration) {
  const char* relay = std::getenv("ORVANE_TEST_RELAY_URL");
  if (!relay || !*relay) {
    if (qEnvironmentVariableIsSet("ORVANE_TEST_RUN_DIR"))
      FAIL() << "scripts/test.sh did not provide its relay";
    GTEST_SKIP() << "needs the relay of scripts/test.sh (ORVANE_TEST_RELAY_URL)";
  }
  auto world = std::make_shared<sessiontest::FakeWorld>();
  world->setDisplays({sessiontest::display(1, true)});
  // Shared atomics, because the listener factory captures them by value and may outlive this
  // scope; `listeners` counts how many LAN listeners the session has built.
  auto lanPort = std::make_shared<std::atomic<int>>(0);
  auto listeners = std::make_shared<std::atomic<int>>(0);

  apptest::Harness h;
  h.signalingBaseURL = relay;
  h.makeSession =
      [&](std::shared_ptr<kestrune::PairingManager> pairing) -> std::unique_ptr<kestrune::SessionControl> {
    kestrune::HostEnvironment env = world->environment();
    // Captures the pairing manager, not a payload, so each call sees the current pairing,
    // including the one made by regenerate().
    env.pairing = [pairing] { return pairing->payload(); };
    env.makeLanListener = [lanPort, listeners](std::string sessionId, std::string secret) {
      ++*listeners;
      return std::make_unique<PortReportingListener>(std::move(sessionId), std::move(secret), lanPort);
    };
    env.makeRelayClient = [](std::string url, std::string secret) {
      return std::make_unique<kestrune::SignalingRelayClient>(url, std::move(secret));
    };
    return std::make_unique<RealSession>(std::move(env));
  };
  auto state = h.launch();
  const auto status = [&] { return state->sessionStatus(); };
  ASSERT_TRUE(
      lantest::spinUntil([&] { return *lanPort > 0 && status() == SessionStatus::waitingForViewer; }));
  // Copied now so that the old secret and session id stay available after regeneration.
  const tolvek::PairingPayload old = state->pairing().payload();

  lantest::Viewer served(uint16_t(lanPort->load()));
  ASSERT_TRUE(served.authenticate(old.s)) << served.failure;
  // The first text a served viewer gets is the host's offer.
  ASSERT_TRUE(served.nextText());  // the offer
  ASSERT_TRUE(lantest::spinUntil([&] { return status() == SessionStatus::viewerConnected; }));

  state->pairing().regenerate();
  const tolvek::PairingPayload fresh = state->pairing().payload();
  ASSERT_NE(fresh.s, old.s);

  // The served viewer is dropped; a new LAN listener takes the new secret only.
  EXPECT_TRUE(served.waitDisconnected());
  // A second listener, built for the new secret, must exist before the stale and fresh viewers
  // below can use lanPort.
  ASSERT_TRUE(lantest::spinUntil([&] { return *listeners == 2 && *lanPort > 0; }));
  ASSERT_TRUE(lantest::spinUntil([&] { return status() == SessionStatus::waitingForViewer; }));
  {
    // Scoped so that the refused connection is closed before the relay part starts.
    lantest::Viewer stale(uint16_t(lanPort->load()));
    EXPECT_FALSE(stale.authenticate(old.s));
    // Authentication with the old secret gets no "ok" reply from the new listener.
    EXPECT_EQ(stale.failure, "no ok");
  }

  // The advertisement follows the new session id; the old one is withdrawn.
  const QString bus = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
  // The DNS-SD checks need a system bus, so they run only when one is given.
  if (!bus.isEmpty()) {
    const std::string freshId = tolvek::Pairing::deriveSessionId(fresh.s);
    const std::optional<lantest::Advertised> advertised =
        lantest::browseUntil(bus, kestrune::LocalSignalingServer::serviceName(freshId));
    ASSERT_TRUE(advertised);
    EXPECT_EQ(advertised->txt, "\"sid=" + freshId + "\"");
    EXPECT_FALSE(lantest::browseUntil(
        bus, kestrune::LocalSignalingServer::serviceName(tolvek::Pairing::deriveSessionId(old.s)), false));
  }

  // Through the relay: the old room has no host any more, the new one has.
  RelayViewer staleRelay(old);
  RelayViewer freshRelay(fresh);
  EXPECT_TRUE(lantest::spinUntil([&] { return freshRelay.offers == 1; }));
  // A predicate that is never true just runs the event loop for 2 s, giving the stale room time to
  // receive an offer it must not get.
  lantest::spinUntil([] { return false; }, 2000);
  EXPECT_EQ(staleRelay.offers, 0);

  // The new listener still accepts the new secret after refusing the old one.
  lantest::Viewer next(uint16_t(lanPort->load()));
  EXPECT_TRUE(next.authenticate(fresh.s)) << next.failure;
  // The host's file log must give the regeneration as the reason for dropping the served viewer.
  EXPECT_TRUE(world->read([](sessiontest::FakeWorld::State& s) {
    return s.hasFileLine("host", "viewer 切断 (local): pairing changed → 待機");
  }));
}

}  // namespace

int main(int argc, char** argv) { return lantest::runTests(argc, argv); }
