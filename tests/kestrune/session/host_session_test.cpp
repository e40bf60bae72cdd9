// The host session's life cycle over fake transports and peers: the state table, viewer
// priority, the relay loop's backoff, and interleavings of two viewers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>

#include "session_harness.h"

namespace sessiontest {
namespace {

using namespace std::chrono_literals;
using kestrune::LocalIceCandidate;
namespace signal = tolvek::signal;

// The exact host file-log line the session writes when it starts listening. hasFileLine matches it
// text for text, so any change to the session's wording must be copied here.
const std::string kRemoteEnabled = "remote enabled — 待機開始 (local + cloud)";

// Searches the whole history in s.statuses, not only the latest status. A test can use it to prove
// a status was never published at any point, for example viewerConnected during a stop.
bool hasStatus(const State& s, SessionStatus status) {
  return std::find(s.statuses.begin(), s.statuses.end(), status) != s.statuses.end();
}

// ---- the state table ------------------------------------------------------------------------

struct Transition {
  // Passed to SCOPED_TRACE, so a failure in any of the three steps reports which row it came from.
  const char* name;
  std::function<void(Harness&)> arrange;  // brings the session into the row's "from" state
  std::function<void(Harness&)> act;      // the row's event
  std::function<void(Harness&)> check;    // the row's actions and "to" state
};

// Channels shared between the steps of one row.
std::shared_ptr<FakeSignalChannel> first;
// These are file-scope because the row lambdas capture nothing. A channel made in arrange is
// reached again in act and check through them. The loop resets both before and after each row so
// no row sees a channel left by another row's harness.
std::shared_ptr<FakeSignalChannel> second;

// Each row gets a fresh Harness, and its arrange, act and check steps run in that order. A fatal
// failure in any row's arrange step stops the whole test, including all rows after it.
TEST(HostSessionStateTable, EveryTransition) {
  const std::vector<Transition> rows = {
      {"stopped + start() -> listening", [](Harness&) {}, [](Harness& h) { h.start(); },
       [](Harness& h) {
         // The pairing is read first so the checks can derive what to expect from it. The
         // listener's session id should come from deriveSessionId(payload.s), and the relay URL
         // from signalingURL("host").
         const tolvek::PairingPayload payload = h.world->read([](State& s) { return s.pairing; });
         h.world->read([&](State& s) {
           // Exactly one status is published, and exactly one reconcile call with true is made.
           // Together with one reconfigStarts, this shows start() runs its setup once.
           EXPECT_EQ(s.statuses, std::vector{SessionStatus::waitingForViewer});
           EXPECT_TRUE(s.hasFileLine("host", kRemoteEnabled));
           EXPECT_EQ(s.reconciles, std::vector{true});
           EXPECT_EQ(s.reconfigStarts, 1);
           ASSERT_EQ(s.lanListeners.size(), 1u);
           EXPECT_EQ(s.lanListeners[0].sessionId, tolvek::Pairing::deriveSessionId(payload.s));
           EXPECT_EQ(s.lanListeners[0].secret, payload.s);
           ASSERT_EQ(s.relays.size(), 1u);
           EXPECT_EQ(s.relays[0]->url, *payload.signalingURL("host"));
           EXPECT_EQ(s.relays[0]->secret, payload.s);
         });
       }},
      {"serving + stop() -> stopped",
       [](Harness& h) {
         h.start();
         // The served LAN channel is kept in first so the check can show that stop() leaves it
         // open.
         first = h.serveLanViewer();
       },
       [](Harness& h) { h.session->stop(); },
       [](Harness& h) {
         // waitFor polls until the predicate holds. The last reconcile must be false, the
         // counterpart of the true sent on start. Relay closes are checked with >= 1, so more than
         // one close still passes.
         EXPECT_TRUE(h.world->waitFor([](const State& s) {
           return s.status() == SessionStatus::idle && s.livePeers() == 0 && s.runningCaptures() == 0 &&
                  s.lanListeners[0].stops == 1 && s.relays[0]->closes >= 1 && s.reconciles.back() == false;
         }));
         // Accepted LAN connections are not closed by stop().
         EXPECT_EQ(h.world->read([](State&) { return first->closesLocked(); }), 0);
       }},
      {"listening + viewerReady -> starting",
       [](Harness& h) {
         h.start();
         // Holding createOffer freezes the peer between viewerReady and its offer. That lets the
         // check observe the starting state before any offer exists.
         h.world->hold(Op::createOffer);
         first = h.lanChannel();
       },
       [](Harness&) { first->deliver(SignalChannelEvent::viewerReady()); },
       [](Harness& h) {
         // One held createOffer call proves the viewerReady reached the peer builder. The status
         // still reads waitingForViewer and no offer has been sent, so starting is not reported as
         // connected.
         EXPECT_TRUE(h.world->waitFor([](const State& s) { return s.held(Op::createOffer) == 1; }));
         h.world->read([](State& s) {
           EXPECT_TRUE(s.hasFileLine("host", "viewer 接続 (local) → offer 生成"));
           EXPECT_EQ(s.status(), SessionStatus::waitingForViewer);
           EXPECT_EQ(first->offersSentLocked(), 0);
         });
       }},
      {"starting + peer started -> serving",
       [](Harness& h) {
         h.start();
         h.world->hold(Op::createOffer);
         first = h.lanChannel();
         first->deliver(SignalChannelEvent::viewerReady());
         ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.held(Op::createOffer) == 1; }));
       },
       [](Harness& h) { h.world->release(Op::createOffer); },
       [](Harness& h) {
         // The row's event is the release of the held createOffer. waitServed then confirms the
         // frozen build finishes and the viewer is served.
         ASSERT_TRUE(h.waitServed(first));
         h.world->read([](State& s) {
           // The offer's SDP is "offer-sdp-1". starts {1} records a single capture start, on
           // display 1.
           EXPECT_EQ(first->sentLocked().front(), tolvek::SignalMessage(signal::Offer{"offer-sdp-1"}));
           EXPECT_EQ(s.livePeers(), 1);
           EXPECT_EQ(s.runningCaptures(), 1);
           EXPECT_EQ(s.captures[0]->starts, std::vector<uint32_t>{1});
           // The capture line names display 1, the local route and zero ICE servers, matching
           // HostSessionPeer.LanViewerGetsNoIceServersAndNoTurnRequest.
           EXPECT_TRUE(s.hasFileLine("host", "capture 開始: display=1 経路=local iceServers=0"));
         });
         EXPECT_TRUE(h.logged("capturing display 1 via local"));
       }},
      {"starting + peer start fails -> listening, status unchanged",
       [](Harness& h) {
         h.start();
         // Only the next offer creation fails. The failure text must then appear in both the file
         // log and the logger, prefixed as the check spells it.
         h.world->failNextOffer("offer refused");
         first = h.lanChannel();
       },
       [](Harness&) { first->deliver(SignalChannelEvent::viewerReady()); },
       [](Harness& h) {
         EXPECT_TRUE(h.world->waitFor([](const State& s) {
           return s.hasFileLine("host", "startPeer 失敗: offer refused") && s.livePeers() == 0 &&
                  s.runningCaptures() == 0;
         }));
         EXPECT_TRUE(h.logged("startPeer failed: offer refused"));
         h.world->read([](State& s) {
           // A failed start leaves a single entry in the status history, and the channel stays
           // open (zero closes), so the same viewer can try again.
           EXPECT_EQ(s.statuses, std::vector{SessionStatus::waitingForViewer});
           EXPECT_EQ(first->closesLocked(), 0);
         });
       }},
      {"serving + viewerReady on another LAN channel -> starting (replacement)",
       [](Harness& h) {
         h.start();
         first = h.serveLanViewer();
         // The second LAN channel is opened but not yet ready. The act step then announces its
         // viewer.
         second = h.lanChannel();
       },
       [](Harness&) { second->deliver(SignalChannelEvent::viewerReady()); },
       [](Harness& h) {
         ASSERT_TRUE(h.waitServed(second));
         EXPECT_TRUE(h.logged("viewer on local replacing existing local"));
         h.world->read([](State& s) {
           EXPECT_TRUE(s.hasFileLine("host", "新 viewer(local) が既存(local)を置換"));
           // The replaced viewer loses its channel (one close), its peer and its capture (one
           // stop). Exactly one live peer and one running capture remain, both belonging to the
           // newcomer.
           EXPECT_EQ(first->closesLocked(), 1);
           EXPECT_TRUE(s.peers[0]->closed);
           EXPECT_EQ(s.captures[0]->stops, 1);
           EXPECT_EQ(s.livePeers(), 1);
           EXPECT_EQ(s.runningCaptures(), 1);
         });
       }},
      {"serving a relay viewer + viewerReady on another relay channel -> starting (replacement)",
       [](Harness& h) {
         h.start();
         h.serveRelayViewer(0);
         // The relay's stream ends without a close: the loop reconnects at once while the old
         // relay channel is still the active one.
         h.world->endRelayStream(0);
         // The act step emits on relay index 1, so it must wait until that second client exists
         // and is connected.
         ASSERT_TRUE(
             h.world->waitFor([](const State& s) { return s.relays.size() == 2 && s.relays[1]->connected; }));
       },
       [](Harness& h) { h.world->emitRelay(1, viewerJoined()); },
       [](Harness& h) {
         // waitRelayServed(1) confirms the new cloud viewer was served over relay 1.
         ASSERT_TRUE(h.waitRelayServed(1));
         EXPECT_TRUE(h.logged("viewer on cloud replacing existing cloud"));
         h.world->read([](State& s) {
           EXPECT_TRUE(s.hasFileLine("host", "新 viewer(cloud) が既存(cloud)を置換"));
           EXPECT_TRUE(s.peers[0]->closed);
           EXPECT_EQ(s.livePeers(), 1);
           // No backoff sleep was recorded, neither for the reconnect nor for the replacement.
           EXPECT_TRUE(s.sleeps.empty());
         });
       }},
      {"serving a LAN viewer + relay viewerReady -> serving (relay viewer ignored)",
       [](Harness& h) {
         h.start();
         first = h.serveLanViewer();
       },
       [](Harness& h) { h.world->emitRelay(0, viewerJoined()); },
       [](Harness& h) {
         // Waiting for the file line only shows that the cloud viewer was seen. settle() then lets
         // anything it could still trigger finish before peers and relay traffic are counted.
         EXPECT_TRUE(h.world->waitFor([](const State& s) {
           return s.hasFileLine("host", "cloud viewer 無視 (local 接続を優先維持)");
         }));
         h.world->settle();
         EXPECT_TRUE(h.logged("ignoring cloud viewer; local peer already active"));
         h.world->read([](State& s) {
           EXPECT_EQ(s.peers.size(), 1u);
           // Nothing at all went out on the relay, so the ignored cloud viewer got no offer.
           EXPECT_TRUE(s.relays[0]->sent.empty());
           EXPECT_EQ(first->closesLocked(), 0);
           EXPECT_EQ(s.status(), SessionStatus::viewerConnected);
         });
       }},
      {"serving + message on the active channel -> handled",
       [](Harness& h) {
         h.start();
         first = h.serveLanViewer();
       },
       [](Harness&) { first->deliver(SignalChannelEvent::message(signal::Answer{"v=0 answer"})); },
       [](Harness& h) {
         EXPECT_TRUE(h.world->waitFor([](const State& s) {
           // The answer reaches the peer unchanged. The "(10b)" in the file line matches the 10
           // characters of "v=0 answer".
           return s.peers[0]->answers == std::vector<std::string>{"v=0 answer"} &&
                  s.hasFileLine("host", "viewer から answer 受信 (10b)");
         }));
       }},
      {"any + message on a non-active channel -> dropped silently",
       [](Harness& h) {
         h.start();
         first = h.serveLanViewer();
         second = h.lanChannel();
       },
       [](Harness&) {
         second->deliver(SignalChannelEvent::message(signal::Answer{"stray"}));
         // Handled after the stray answer: its effect shows the stray one has been processed.
         first->deliver(SignalChannelEvent::message(signal::Ice{"candidate:1", "0", 0}));
       },
       [](Harness& h) {
         // The ICE candidate on the active channel is the marker. Once it has arrived, the stray
         // answer on the other channel has been handled too, so the empty answers list and the
         // missing log line are conclusive.
         ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.peers[0]->remoteIce.size() == 1; }));
         h.world->read([](State& s) {
           EXPECT_TRUE(s.peers[0]->answers.empty());
           EXPECT_EQ(s.fileLineCount("host", "viewer から answer"), 0);
         });
       }},
      {"serving + viewerGone on the active channel -> listening",
       [](Harness& h) {
         h.start();
         first = h.serveLanViewer();
       },
       [](Harness&) { first->deliver(SignalChannelEvent::viewerGone("connection closed")); },
       [](Harness& h) {
         // viewerGone on the active channel returns the session to waitingForViewer with no peer
         // and no capture left.
         EXPECT_TRUE(h.world->waitFor([](const State& s) {
           return s.status() == SessionStatus::waitingForViewer && s.livePeers() == 0 &&
                  s.runningCaptures() == 0;
         }));
         EXPECT_TRUE(h.logged("viewer gone (local): connection closed"));
         h.world->read([](State& s) {
           EXPECT_TRUE(s.hasFileLine("host", "viewer 切断 (local): connection closed → 待機"));
         });
         // The driver has ended: a later viewerReady on that channel is not seen.
         first->deliver(SignalChannelEvent::viewerReady());
         h.world->settle();
         // The peer count stays at 1, the served peer built during arrange. No peer was built for
         // the ready that followed.
         EXPECT_EQ(h.world->read([](State& s) { return s.peers.size(); }), 1u);
       }},
      {"any + viewerGone on a non-active channel -> that driver ends, nothing else",
       [](Harness& h) {
         h.start();
         first = h.serveLanViewer();
         second = h.lanChannel();
       },
       [](Harness&) {
         // A viewerGone on a channel that isn't active ends that channel's driver. The viewerReady
         // sent right after it shows the channel is no longer listened to.
         second->deliver(SignalChannelEvent::viewerGone("recv error: reset"));
         second->deliver(SignalChannelEvent::viewerReady());
       },
       [](Harness& h) {
         h.world->settle();
         // Such an end is silent: it writes no "viewer gone" log and no file line, and the served
         // viewer stays connected.
         EXPECT_EQ(h.loggedCount("viewer gone"), 0);
         h.world->read([](State& s) {
           EXPECT_EQ(s.peers.size(), 1u);
           EXPECT_EQ(s.livePeers(), 1);
           EXPECT_EQ(s.status(), SessionStatus::viewerConnected);
           EXPECT_EQ(s.fileLineCount("host", "viewer 切断"), 0);
         });
       }},
      {"serving + data channel opens -> displays list pushed",
       [](Harness& h) {
         h.start();
         first = h.serveLanViewer();
       },
       [](Harness& h) { h.world->fireChannelOpen(0); },
       [](Harness& h) {
         const tolvek::HostMessage expected = tolvek::host::DisplaysList{{display(1, true)}, 1u};
         // The comparison is against the whole vector, so the open data channel must have produced
         // exactly this one host message.
         EXPECT_TRUE(h.world->waitFor(
             [&](const State& s) { return s.peers[0]->hostMessages == std::vector{expected}; }));
       }},
      {"listening + relay channel ends unserved -> reconnect after backoff", [](Harness& h) { h.start(); },
       [](Harness& h) { h.world->emitRelay(0, RelayClientEvent::closed("receive failed: reset by peer")); },
       [](Harness& h) {
         EXPECT_TRUE(
             h.world->waitFor([](const State& s) { return s.relays.size() == 2 && s.relays[1]->connected; }));
         h.world->read([](State& s) {
           EXPECT_EQ(s.sleeps, std::vector<std::chrono::milliseconds>{1s});
           EXPECT_EQ(s.status(), SessionStatus::waitingForViewer);
         });
       }},
  };

  // SCOPED_TRACE lasts for one loop iteration, so every failure is tagged with the row it occurred
  // in.
  for (const Transition& row : rows) {
    SCOPED_TRACE(row.name);
    // Clearing first guards against channels left over from a previous row.
    first.reset();
    second.reset();
    {
      Harness harness;
      row.arrange(harness);
      // An ASSERT inside arrange only returns from its lambda. Without this check the act and
      // check steps would run on a session that never reached the row's starting state.
      if (::testing::Test::HasFatalFailure()) return;
      row.act(harness);
      row.check(harness);
    }
    // The harness is destroyed at the closing brace above, and then the shared channels are
    // dropped, so none outlives its row.
    first.reset();
    second.reset();
  }
}

// ---- relay loop -----------------------------------------------------------------------------

TEST(HostSessionCloudLoop, RefusedAttemptsWaitOneTwoFourEightSixteenThenThirtySeconds) {
  Harness h;
  // Seven refusals mean eight clients in all, with only the eighth connecting. The delay doubles
  // from 1 s and is capped at 30 s: 1, 2, 4, 8, 16, then 32 is clamped to 30, and the last wait is
  // 30 again.
  h.world->refuseNextRelayClients(7);
  h.session->start();
  ASSERT_TRUE(
      h.world->waitFor([](const State& s) { return s.relays.size() == 8 && s.relays[7]->connected; }));
  h.world->read([](State& s) {
    EXPECT_EQ(s.sleeps, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s, 16s, 30s, 30s}));
    // Every refused attempt's client was closed before the next one was made.
    for (size_t i = 0; i < 7; ++i) EXPECT_GE(s.relays[i]->closes, 1) << "relay " << i;
    // The client that finally connected is never closed.
    EXPECT_EQ(s.relays[7]->closes, 0);
  });
}

TEST(HostSessionCloudLoop, ServedRelayViewerLeavingReconnectsAtOnceAndResetsTheBackoff) {
  Harness h;
  // Two refusals produce waits of 1 s and 2 s, so the third client, at index 2, is the one that
  // connects.
  h.world->refuseNextRelayClients(2);
  h.start();
  ASSERT_TRUE(
      h.world->waitFor([](const State& s) { return s.relays.size() == 3 && s.relays[2]->connected; }));
  h.serveRelayViewer(2);

  // A served cloud viewer leaving makes the loop reconnect with no wait. The sleep list stays {1s,
  // 2s}, and relay 2 is closed exactly once.
  h.world->emitRelay(2, relayMessage(signal::PeerLeft{"viewer"}));
  ASSERT_TRUE(
      h.world->waitFor([](const State& s) { return s.relays.size() == 4 && s.relays[3]->connected; }));
  EXPECT_TRUE(h.logged("viewer gone (cloud): peer-left"));
  h.world->read([](State& s) {
    EXPECT_EQ(s.sleeps, (std::vector<std::chrono::milliseconds>{1s, 2s}));
    EXPECT_EQ(s.relays[2]->closes, 1);
    EXPECT_EQ(s.livePeers(), 0);
    EXPECT_EQ(s.status(), SessionStatus::waitingForViewer);
    EXPECT_TRUE(s.hasFileLine("host", "viewer 切断 (cloud): peer-left → 待機"));
  });

  // The next unserved attempt starts the backoff from the beginning.
  h.world->emitRelay(3, RelayClientEvent::closed("receive failed: gone"));
  // The fourth client, relay 3, ended without serving anyone. The fifth attempt follows a wait
  // that starts again from 1 s instead of the 4 s the earlier sequence would have reached.
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.relays.size() == 5; }));
  EXPECT_EQ(h.world->read([](State& s) { return s.sleeps.back(); }), 1s);
}

// The cloud viewer is ignored while a LAN peer is active. When it leaves, the attempt counts as
// unserved: relay 0 closes and a 1 s wait follows, while the LAN peer and its channel stay
// untouched.
TEST(HostSessionCloudLoop, IgnoredRelayViewerLeavingEndsAnUnservedAttempt) {
  Harness h;
  h.start();
  auto lan = h.serveLanViewer();
  h.world->emitRelay(0, viewerJoined());
  h.world->emitRelay(0, relayMessage(signal::PeerLeft{"viewer"}));
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.relays.size() == 2; }));
  h.world->read([&](State& s) {
    EXPECT_EQ(s.sleeps, std::vector<std::chrono::milliseconds>{1s});
    EXPECT_EQ(s.relays[0]->closes, 1);
    EXPECT_EQ(s.livePeers(), 1);
    EXPECT_EQ(lan->closesLocked(), 0);
    EXPECT_EQ(s.status(), SessionStatus::viewerConnected);
  });
}

// A LAN viewer displacing a cloud viewer closes the relay. The loop then connects relay 1 at once,
// with no sleep recorded.
TEST(HostSessionCloudLoop, LanViewerReplacingRelayViewerMakesTheLoopReconnectAtOnce) {
  Harness h;
  h.start();
  h.serveRelayViewer(0);
  auto lan = h.lanChannel();
  lan->deliver(SignalChannelEvent::viewerReady());
  ASSERT_TRUE(h.waitServed(lan));
  ASSERT_TRUE(
      h.world->waitFor([](const State& s) { return s.relays.size() == 2 && s.relays[1]->connected; }));
  EXPECT_TRUE(h.logged("viewer on local replacing existing cloud"));
  h.world->read([](State& s) {
    EXPECT_GE(s.relays[0]->closes, 1);
    EXPECT_TRUE(s.peers[0]->closed);
    EXPECT_EQ(s.livePeers(), 1);
    EXPECT_TRUE(s.sleeps.empty());
    EXPECT_TRUE(s.hasFileLine("host", "新 viewer(local) が既存(cloud)を置換"));
  });
}

TEST(HostSessionCloudLoop, WithoutARelayUrlOnlyTheLanListens) {
  Harness h;
  // The URL is malformed, so signalingURL returns nothing. With no relay URL, start runs without a
  // relay, and after settle() no relay client has been created.
  tolvek::PairingPayload lanOnly("ws://[not a url", "secret-two");
  ASSERT_FALSE(lanOnly.signalingURL("host"));
  h.world->setPairing(lanOnly);
  h.start(/*expectRelay=*/false);
  h.serveLanViewer();
  h.world->settle();
  EXPECT_EQ(h.world->read([](State& s) { return s.relays.size(); }), 0u);
}

// Holding clockSleep freezes the loop inside its first backoff wait. A new pairing set during that
// pause must be the one the next attempt uses.
TEST(HostSessionCloudLoop, EveryAttemptReadsThePairingAfresh) {
  Harness h;
  h.world->refuseNextRelayClients(1);
  h.world->hold(Op::clockSleep);
  h.session->start();
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.held(Op::clockSleep) == 1; }));
  const tolvek::PairingPayload regenerated("ws://127.0.0.1:9", "secret-regenerated");
  h.world->setPairing(regenerated);
  h.world->release(Op::clockSleep);
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.relays.size() == 2; }));
  h.world->read([&](State& s) {
    // The first client still carries the secret in use before the change, while the second carries
    // the regenerated secret and URL.
    EXPECT_EQ(s.relays[0]->secret, "secret-one");
    EXPECT_EQ(s.relays[1]->secret, "secret-regenerated");
    EXPECT_EQ(s.relays[1]->url, *regenerated.signalingURL("host"));
  });
}

// ---- start and stop -------------------------------------------------------------------------

TEST(HostSessionLifecycle, StartTwiceMakesOneListenerAndOneRelayConnection) {
  // start() is called three times: twice on the session, then once through the harness. Only one
  // listener, one relay client and one "remote enabled" line may result.
  Harness h;
  h.session->start();
  h.session->start();
  h.start();
  h.world->settle();
  h.world->read([](State& s) {
    EXPECT_EQ(s.lanListeners.size(), 1u);
    EXPECT_EQ(s.relays.size(), 1u);
    EXPECT_EQ(s.fileLineCount("host", "remote enabled"), 1);
  });
}

// Stopping while a relay viewer is served closes the relay and drops the peer and the capture.
TEST(HostSessionLifecycle, StopWhileARelayViewerIsServedGoesIdleAndClosesTheRelay) {
  Harness h;
  h.start();
  h.serveRelayViewer(0);
  h.session->stop();
  ASSERT_TRUE(h.world->waitFor([](const State& s) {
    return s.status() == SessionStatus::idle && s.livePeers() == 0 && s.runningCaptures() == 0 &&
           s.relays[0]->closes >= 1;
  }));
  // After settle(), the relay count still being 1 shows that stop() did not prompt the loop to
  // reconnect.
  h.world->settle();
  EXPECT_EQ(h.world->read([](State& s) { return s.relays.size(); }), 1u);

  // Started again, it listens afresh.
  h.session->start();
  // A restart makes a new listener at index 1 and a new relay client, and returns to
  // waitingForViewer.
  EXPECT_TRUE(h.world->waitFor([](const State& s) {
    return s.lanListeners.size() == 2 && s.lanListeners[1].starts == 1 && s.relays.size() == 2 &&
           s.status() == SessionStatus::waitingForViewer;
  }));
}

// Holding captureStart freezes the peer build halfway. stop() arrives while the build is
// suspended, and only then is the capture start released.
TEST(HostSessionLifecycle, StopWhileAPeerIsBeingBuiltLeavesNothingRunning) {
  Harness h;
  h.start();
  h.world->hold(Op::captureStart);
  auto lan = h.lanChannel();
  lan->deliver(SignalChannelEvent::viewerReady());
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.held(Op::captureStart) == 1; }));
  h.session->stop();
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.status() == SessionStatus::idle; }));
  h.world->release(Op::captureStart);
  // After its release, the suspended build must tear itself down instead of finishing.
  ASSERT_TRUE(
      h.world->waitFor([](const State& s) { return s.livePeers() == 0 && s.runningCaptures() == 0; }));
  h.world->settle();
  h.world->read([&](State& s) {
    EXPECT_EQ(lan->offersSentLocked(), 0);
    EXPECT_EQ(s.status(), SessionStatus::idle);
    // hasStatus searches the full history, so viewerConnected was never published, even briefly.
    EXPECT_FALSE(hasStatus(s, SessionStatus::viewerConnected));
  });
}

// ---- two viewers interleaved ----------------------------------------------------------------

TEST(HostSessionInterleaving, SecondViewerWhileTheFirstPeerIsBeingBuiltEndsWithOnePeerAndNoLeakedCapture) {
  // Each case suspends the first viewer's peer build in a different step. It then shows that a
  // second LAN viewer served meanwhile remains the only peer.
  struct Case {
    const char* suspendedIn;
    Op op;
    bool firstViaRelay;
    // With 1 and Op::clockSleep, the first display query finds nothing, so the build waits on the
    // clock, and that wait is the held step.
    int asleepCalls;  // display queries that find nothing
  };
  const std::vector<Case> cases = {
      {"TURN fetch", Op::turnFetch, true, 0},
      {"waiting for a display", Op::clockSleep, false, 1},
      {"capture start", Op::captureStart, false, 0},
      {"offer creation", Op::createOffer, false, 0},
      {"offer creation (relay viewer)", Op::createOffer, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suspendedIn);
    Harness h;
    h.start();
    h.world->setDisplaysAsleepForCalls(c.asleepCalls);
    h.world->hold(c.op);
    std::shared_ptr<FakeSignalChannel> firstLan;
    if (c.firstViaRelay) {
      h.world->emitRelay(0, viewerJoined());
    } else {
      firstLan = h.lanChannel();
      firstLan->deliver(SignalChannelEvent::viewerReady());
    }
    // One held call of c.op means the first build is suspended inside that step.
    ASSERT_TRUE(h.world->waitFor([&](const State& s) { return s.held(c.op) == 1; }));

    // The second viewer is served while the first build is still held. Only then is the first
    // build released, and settle() lets it run to its end.
    auto secondLan = h.lanChannel();
    secondLan->deliver(SignalChannelEvent::viewerReady());
    ASSERT_TRUE(h.waitServed(secondLan));
    h.world->release(c.op);
    h.world->settle();

    h.world->read([&](State& s) {
      ASSERT_EQ(s.livePeers(), 1);
      // The single unclosed peer is the survivor. It made one offer, and every running capture
      // belongs to it, so the abandoned build leaked no capture.
      const auto live =
          std::find_if(s.peers.begin(), s.peers.end(), [](const auto& p) { return !p->closed; });
      EXPECT_EQ((*live)->offers, 1);
      EXPECT_EQ(s.runningCaptures(), 1);
      for (const auto& capture : s.captures) {
        if (capture->running) {
          EXPECT_EQ(capture->peerId, (*live)->id);
        }
      }
      // The displaced first viewer got no offer. A cloud one had relay 0 closed, and a LAN one had
      // its channel closed once.
      if (c.firstViaRelay) {
        EXPECT_GE(s.relays[0]->closes, 1);
        EXPECT_EQ(countOffers(s.relays[0]->sent), 0);
      } else {
        EXPECT_EQ(firstLan->closesLocked(), 1);
        EXPECT_EQ(firstLan->offersSentLocked(), 0);
      }
      EXPECT_EQ(secondLan->offersSentLocked(), 1);
      EXPECT_EQ(s.status(), SessionStatus::viewerConnected);
    });
    // An abandoned build ends quietly, without logging a startPeer failure.
    EXPECT_EQ(h.loggedCount("startPeer failed"), 0);
  }
}

// A second viewerJoined on the channel already being served builds a new peer without counting as
// a replacement. No "viewer on" log or file line is written, and the relay stays open.
TEST(HostSessionInterleaving, SameChannelViewerReadyAgainStartsAFreshPeerWithoutReplacement) {
  Harness h;
  h.start();
  h.serveRelayViewer(0);
  h.world->emitRelay(0, viewerJoined());
  ASSERT_TRUE(h.waitRelayServed(0, 2));
  h.world->settle();
  EXPECT_EQ(h.loggedCount("viewer on"), 0);
  h.world->read([](State& s) {
    EXPECT_EQ(s.fileLineCount("host", "新 viewer"), 0);
    // The earlier peer and its capture are released, not left running.
    EXPECT_TRUE(s.peers[0]->closed);
    EXPECT_EQ(s.livePeers(), 1);
    EXPECT_EQ(s.runningCaptures(), 1);
    EXPECT_EQ(s.relays[0]->closes, 0);
    // The status history has three entries: waiting, then viewerConnected for each of the two
    // peers.
    EXPECT_EQ(s.statuses, (std::vector{SessionStatus::waitingForViewer, SessionStatus::viewerConnected,
                                       SessionStatus::viewerConnected}));
  });
}

TEST(HostSessionInterleaving, ViewerWhoseStartFailedAfterReplacingOthersLeavesTheStatusWaiting) {
  Harness h;
  h.start();
  h.serveLanViewer();
  // failNextConnection makes the second viewer's peer-connection creation fail. This happens after
  // the second viewer has already replaced the first.
  h.world->failNextConnection("no peer connection");
  auto second = h.lanChannel();
  second->deliver(SignalChannelEvent::viewerReady());
  ASSERT_TRUE(h.world->waitFor(
      [](const State& s) { return s.hasFileLine("host", "startPeer 失敗: no peer connection"); }));
  // With both viewers gone, the status falls back to waitingForViewer and no peer is live.
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.status() == SessionStatus::waitingForViewer; }));
  EXPECT_EQ(h.world->read([](State& s) { return s.livePeers(); }), 0);
}

// ---- the peer -------------------------------------------------------------------------------

TEST(HostSessionPeer, LanViewerGetsNoIceServersAndNoTurnRequest) {
  Harness h;
  // TURN servers are available, but the LAN peer must neither request them nor use them.
  h.world->setTurnServers({{{"turn:127.0.0.1:3478"}, "u", "p"}});
  h.start();
  h.serveLanViewer();
  h.world->read([](State& s) {
    EXPECT_TRUE(s.turnCalls.empty());
    // connectionIceServers is set, and set to an empty list rather than left unset.
    ASSERT_TRUE(s.peers[0]->connectionIceServers);
    EXPECT_TRUE(s.peers[0]->connectionIceServers->empty());
  });
}

TEST(HostSessionPeer, RelayViewerGetsFreshTurnServers) {
  Harness h;
  const std::vector<tolvek::IceServer> turn = {{{"turn:127.0.0.1:3478?transport=udp"}, "user", "pass"},
                                               {{"stun:127.0.0.1:3478"}, std::nullopt, std::nullopt}};
  h.world->setTurnServers(turn);
  h.start();
  h.serveRelayViewer(0);
  h.world->read([&](State& s) {
    // A relay peer makes one fresh TURN request with the pairing secret, no cache and a 5 s
    // timeout. The servers it gets back become the peer's ICE servers unchanged. The file line's
    // iceServers=2 counts the two entries.
    ASSERT_EQ(s.turnCalls.size(), 1u);
    EXPECT_EQ(s.turnCalls[0].secret, "secret-one");
    EXPECT_FALSE(s.turnCalls[0].useCache);
    EXPECT_EQ(s.turnCalls[0].timeoutSeconds, 5.0);
    EXPECT_EQ(s.peers[0]->connectionIceServers, turn);
    EXPECT_TRUE(s.hasFileLine("host", "capture 開始: display=1 経路=cloud iceServers=2"));
    EXPECT_EQ(s.relays[0]->sent.front(), tolvek::SignalMessage(signal::Offer{"offer-sdp-1"}));
  });
}

TEST(HostSessionPeer, CaptureStartFailureTearsDownAndTheSameChannelCanTryAgain) {
  Harness h;
  h.start();
  // Only the next capture start fails. The teardown leaves the channel open and sends no offer.
  h.world->failNextCaptureStart("display server unreachable");
  auto lan = h.lanChannel();
  lan->deliver(SignalChannelEvent::viewerReady());
  ASSERT_TRUE(h.world->waitFor([](const State& s) {
    return s.hasFileLine("host", "startPeer 失敗: display server unreachable") && s.livePeers() == 0;
  }));
  EXPECT_TRUE(h.logged("startPeer failed: display server unreachable"));
  h.world->read([&](State& s) {
    EXPECT_EQ(s.status(), SessionStatus::waitingForViewer);
    EXPECT_EQ(lan->closesLocked(), 0);
    EXPECT_EQ(lan->offersSentLocked(), 0);
  });

  // The same channel announces its viewer again and is served this time.
  lan->deliver(SignalChannelEvent::viewerReady());
  ASSERT_TRUE(h.waitServed(lan));
  EXPECT_EQ(h.world->read([](State& s) { return s.livePeers(); }), 1);
}

TEST(HostSessionPeer, ResetOnlyWritesOneLine) {
  Harness h;
  h.start();
  auto lan = h.serveLanViewer();
  // Reset is only logged. The Offer that follows is not answered, and the trailing Ice candidate
  // marks the point where all three messages have been handled.
  lan->deliver(SignalChannelEvent::message(signal::Reset{}));
  lan->deliver(SignalChannelEvent::message(signal::Offer{"ignored"}));
  lan->deliver(SignalChannelEvent::message(signal::Ice{"candidate:probe", std::nullopt, std::nullopt}));
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.peers[0]->remoteIce.size() == 1; }));
  EXPECT_TRUE(h.logged("reset received"));
  h.world->read([](State& s) {
    EXPECT_TRUE(s.peers[0]->answers.empty());
    EXPECT_EQ(s.livePeers(), 1);
    // The peer stays live, and the candidate arrives with both optional fields empty, as sent.
    EXPECT_EQ(s.peers[0]->remoteIce[0], (signal::Ice{"candidate:probe", std::nullopt, std::nullopt}));
  });
}

TEST(HostSessionPeer, LocalCandidatesFollowTheOfferAndNeverReachAnotherViewer) {
  Harness h;
  h.start();
  // Holding createOffer lets a local candidate be gathered before the offer exists.
  h.world->hold(Op::createOffer);
  auto lan = h.lanChannel();
  lan->deliver(SignalChannelEvent::viewerReady());
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.held(Op::createOffer) == 1; }));
  // Index 0 is the first peer, which is still building. Its early candidate must wait for the
  // offer and go out right after it.
  h.world->fireLocalIce(0, LocalIceCandidate{"candidate:early", "0", 0});
  h.world->settle();
  h.world->release(Op::createOffer);
  ASSERT_TRUE(h.waitServed(lan));
  h.world->fireLocalIce(0, LocalIceCandidate{"candidate:late", std::nullopt, 1});
  // Three messages are expected: the offer, the early candidate and the late candidate, in that
  // order.
  ASSERT_TRUE(h.world->waitFor([&](const State&) { return lan->sentLocked().size() == 3; }));
  h.world->read([&](State&) {
    EXPECT_EQ(lan->sentLocked(), (std::vector<tolvek::SignalMessage>{
                                     signal::Offer{"offer-sdp-1"}, signal::Ice{"candidate:early", "0", 0},
                                     signal::Ice{"candidate:late", std::nullopt, 1}}));
  });

  auto next = h.lanChannel();
  next->deliver(SignalChannelEvent::viewerReady());
  ASSERT_TRUE(h.waitServed(next));
  // The first peer's stale candidate must not reach the new viewer, whose channel carries only its
  // own offer.
  h.world->fireLocalIce(0, LocalIceCandidate{"candidate:stale", "0", 0});
  h.world->settle();
  h.world->read([&](State&) { EXPECT_EQ(next->sentLocked().size(), 1u); });
}

TEST(HostSessionPeer, ConnectionStatesGoToTheFileLog) {
  Harness h;
  h.start();
  h.serveLanViewer();
  // Connection-state changes are written to the "webrtc" file log with the raw state number.
  h.world->fireConnectionState(0, 2);
  EXPECT_TRUE(
      h.world->waitFor([](const State& s) { return s.hasFileLine("webrtc", "peer connection state: 2"); }));
}

TEST(HostSessionPeer, InputGoesToTheRouterWithItsContext) {
  // Two displays are set up so the check can see which one is passed to the router as the current
  // display.
  Harness h({display(1, true), display(2, false)});
  h.start();
  h.serveLanViewer();

  // Without a router the bytes are dropped.
  h.world->fireInputData(0, "early");
  h.world->settle();
  EXPECT_TRUE(h.world->read([](State& s) { return s.routed.empty(); }));

  // settle() makes sure the router is installed before more input is fired.
  h.session->setInputRouter(std::make_shared<FakeRouter>(h.world));
  h.world->settle();
  h.world->fireInputData(0, "{\"kind\":\"mouse-move\"}");
  h.world->fireInputData(0, "clip:copied text");
  const tolvek::HostMessage clip = tolvek::host::Clipboard{"copied text"};
  // Both inputs reach the router. The viewer's last host message must be a Clipboard carrying the
  // text after the "clip:" prefix.
  ASSERT_TRUE(h.world->waitFor([&](const State& s) {
    return s.routed.size() == 2 && !s.peers[0]->hostMessages.empty() &&
           s.peers[0]->hostMessages.back() == clip;
  }));
  h.world->read([](State& s) {
    EXPECT_EQ(s.routed[0].bytes, "{\"kind\":\"mouse-move\"}");
    EXPECT_EQ(s.routed[0].currentDisplay, display(1, true));
  });
}

// Input queued behind slow typing must not reach the desktop once its viewer's peer is gone,
// whichever way it goes.
TEST(HostSessionPeer, InputOfAPeerThatEndsIsDropped) {
  // Each case ends the served viewer's peer in a different way. Input that peer queued before its
  // end must then be reported dropped by its origin.
  struct Case {
    const char* name;
    std::function<void(Harness&, const std::shared_ptr<FakeSignalChannel>&)> end;
    bool replaced;  // a new peer follows on the same or another channel
  };
  const Case cases[] = {
      {"the viewer leaves",
       [](Harness&, const auto& lan) { lan->deliver(SignalChannelEvent::viewerGone("connection closed")); },
       false},
      {"another viewer replaces it", [](Harness& h, const auto&) { h.serveLanViewer(); }, true},
      {"the same channel announces its viewer again",
       [](Harness& h, const auto& lan) {
         lan->deliver(SignalChannelEvent::viewerReady());
         // This ASSERT only returns from the lambda. The wait that follows then fails, which keeps
         // the case from passing.
         ASSERT_TRUE(h.waitServed(lan, 2));
       },
       true},
      {"remote access is switched off", [](Harness& h, const auto&) { h.session->stop(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.session->setInputRouter(std::make_shared<FakeRouter>(h.world));
    h.start();
    auto lan = h.serveLanViewer();
    h.world->fireInputData(0, "typed before leaving");
    ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.routed.size() == 1; }));
    // The origin tags input with the peer it came from. It is nonzero here and has not been
    // dropped yet.
    const uint64_t origin = h.world->read([](State& s) { return s.routed[0].origin; });
    EXPECT_NE(origin, 0u);
    EXPECT_TRUE(h.world->read([](State& s) { return s.inputDrops.empty(); }));

    c.end(h, lan);
    // Whatever ends the peer must drop that peer's origin from the router's queue.
    ASSERT_TRUE(h.world->waitFor([&](const State& s) {
      return std::find(s.inputDrops.begin(), s.inputDrops.end(), origin) != s.inputDrops.end();
    }));
    if (!c.replaced) continue;
    // The new peer's input carries its own origin, which nothing has dropped.
    h.world->fireInputData(1, "typed by the next viewer");
    ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.routed.size() == 2; }));
    h.world->read([&](State& s) {
      EXPECT_NE(s.routed[1].origin, origin);
      EXPECT_EQ(std::count(s.inputDrops.begin(), s.inputDrops.end(), s.routed[1].origin), 0);
    });
  }
}

// The WebRTC stack calls from several threads at once (ICE agent, data channel, state changes):
// each callback reaches the session thread, in its own thread's order, without racing the others.
TEST(HostSessionPeer, CallbacksFromSeveralLibraryThreadsArriveInEachThreadsOrder) {
  Harness h;
  h.session->setInputRouter(std::make_shared<FakeRouter>(h.world));
  h.start();
  auto lan = h.serveLanViewer();
  // Each of three threads fires 40 events at peer 0 at the same time: ICE candidates, input bytes
  // and connection states.
  constexpr int kEach = 40;
  std::thread iceThread([&] {
    for (int n = 0; n < kEach; ++n)
      h.world->fireLocalIce(0, LocalIceCandidate{"candidate:" + std::to_string(n), "0", 0});
  });
  std::thread dataThread([&] {
    for (int n = 0; n < kEach; ++n) h.world->fireInputData(0, "input " + std::to_string(n));
  });
  std::thread stateThread([&] {
    for (int n = 0; n < kEach; ++n) h.world->fireConnectionState(0, n % 4);
  });
  iceThread.join();
  dataThread.join();
  stateThread.join();
  // The channel carries the offer plus 40 candidates. Connection states go to the file log and are
  // not counted here.
  ASSERT_TRUE(h.world->waitFor([&](const State& s) {
    return s.routed.size() == size_t(kEach) && lan->sentLocked().size() == size_t(1 + kEach);
  }));
  h.world->read([&](State& s) {
    // The order within each thread is kept: routed[n] is input n, and the candidate sent at 1 + n
    // is candidate n.
    for (int n = 0; n < kEach; ++n) {
      EXPECT_EQ(s.routed[size_t(n)].bytes, "input " + std::to_string(n));
      EXPECT_EQ(lan->sentLocked()[size_t(1 + n)],
                tolvek::SignalMessage(signal::Ice{"candidate:" + std::to_string(n), "0", 0}));
    }
  });
}

// ---- a new pairing secret ------------------------------------------------------------------

const tolvek::PairingPayload kRegenerated("ws://127.0.0.1:9", "secret-regenerated");

// Checks the listener at the given index. The size check comes first, so waitFor can call this
// before that listener exists.
bool listensWith(const State& s, size_t index, const tolvek::PairingPayload& payload) {
  return s.lanListeners.size() > index && s.lanListeners[index].starts == 1 &&
         s.lanListeners[index].secret == payload.s &&
         s.lanListeners[index].sessionId == tolvek::Pairing::deriveSessionId(payload.s);
}

TEST(HostSessionPairingChange, ServedViewerIsCutOffAndListenerAndRelayMoveToTheNewSecretAtOnce) {
  for (const bool viaRelay : {false, true}) {
    SCOPED_TRACE(viaRelay ? "relay viewer" : "LAN viewer");
    Harness h;
    h.start();
    std::shared_ptr<FakeSignalChannel> lan;
    if (viaRelay) {
      h.serveRelayViewer(0);
    } else {
      lan = h.serveLanViewer();
    }

    h.world->setPairing(kRegenerated);
    // The new pairing is stored before pairingChanged() is called, so the session finds the new
    // secret when it handles the change.
    h.session->pairingChanged();
    // The served viewer is cut off, the old listener stops once, and listener 1 uses the new
    // secret. Relay 0 closes and relay 1 connects.
    ASSERT_TRUE(h.world->waitFor([](const State& s) {
      return s.status() == SessionStatus::waitingForViewer && s.livePeers() == 0 &&
             s.runningCaptures() == 0 && s.lanListeners[0].stops == 1 && listensWith(s, 1, kRegenerated) &&
             s.relays.size() == 2 && s.relays[1]->connected && s.relays[0]->closes >= 1;
    }));
    EXPECT_TRUE(
        h.logged(std::string("viewer gone (") + (viaRelay ? "cloud" : "local") + "): pairing changed"));
    h.world->read([&](State& s) {
      EXPECT_EQ(s.relays[1]->secret, kRegenerated.s);
      EXPECT_EQ(s.relays[1]->url, *kRegenerated.signalingURL("host"));
      // The relay moved without waiting out a backoff.
      EXPECT_TRUE(s.sleeps.empty());
      if (lan) {
        EXPECT_GE(lan->closesLocked(), 1);
      }
    });

    // The new room serves as usual.
    h.serveRelayViewer(1);
  }
}

TEST(HostSessionPairingChange, LanConnectionsOfTheOldSecretEndEvenWhenNotServed) {
  Harness h;
  h.start();
  // Its peer could not be built: authenticated, open, but not the active viewer.
  h.world->failNextConnection("no peer connection");
  auto unserved = h.lanChannel();
  unserved->deliver(SignalChannelEvent::viewerReady());
  ASSERT_TRUE(h.world->waitFor(
      [](const State& s) { return s.hasFileLine("host", "startPeer 失敗: no peer connection"); }));
  // The old listener's channel callback is kept so a late channel authenticated with the old
  // secret can be handed to it after the change.
  const auto oldListener = h.world->read([](State& s) { return s.lanListeners[0].onViewerChannel; });

  h.world->setPairing(kRegenerated);
  h.session->pairingChanged();
  // Once listener 1 uses the new secret, the change has been handled.
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return listensWith(s, 1, kRegenerated); }));
  // Nothing the fakes record marks a driver's end: let the session thread finish, then look.
  h.world->settle();
  EXPECT_TRUE(unserved->streamEnded());

  // One that finished its handshake with the old secret just before the change is not served.
  auto late = std::make_shared<FakeSignalChannel>(h.world, "local", true);
  oldListener(late);
  late->deliver(SignalChannelEvent::viewerReady());
  // That channel is closed, and its viewerReady adds no peer: the count stays at 1.
  EXPECT_TRUE(h.world->waitFor([&](const State&) { return late->closesLocked() >= 1; }));
  h.world->settle();
  EXPECT_EQ(h.world->read([](State& s) { return s.peers.size(); }), 1u);
}

TEST(HostSessionPairingChange, SameSecretChangesNothing) {
  Harness h;
  h.start();
  auto lan = h.serveLanViewer();
  // The secret and URL are the same as the current pairing, so pairingChanged() must leave the
  // listener, relay, peer and channel as they were.
  h.world->setPairing(tolvek::PairingPayload("ws://127.0.0.1:9", "secret-one"));
  h.session->pairingChanged();
  h.world->settle();
  h.world->read([&](State& s) {
    EXPECT_EQ(s.lanListeners.size(), 1u);
    EXPECT_EQ(s.relays.size(), 1u);
    EXPECT_EQ(s.livePeers(), 1);
    EXPECT_EQ(lan->closesLocked(), 0);
    EXPECT_EQ(s.status(), SessionStatus::viewerConnected);
  });
}

TEST(HostSessionPairingChange, WhileStoppedItEndsLanConnectionsLeftOpenAndTheNextStartUsesTheNewSecret) {
  Harness h;
  h.start();
  auto lan = h.serveLanViewer();
  h.session->stop();
  ASSERT_TRUE(h.world->waitFor(
      [](const State& s) { return s.status() == SessionStatus::idle && s.livePeers() == 0; }));
  // stop() alone leaves the accepted LAN connection open.
  EXPECT_FALSE(h.world->read([&](State&) { return lan->streamEnded(); }));

  h.world->setPairing(kRegenerated);
  // While stopped, a new secret ends that connection but starts no listener: there is still only
  // one.
  h.session->pairingChanged();
  h.world->settle();
  EXPECT_TRUE(lan->streamEnded());
  EXPECT_EQ(h.world->read([](State& s) { return s.lanListeners.size(); }), 1u);

  // The next start() uses the new secret for both the listener at index 1 and the second relay
  // client.
  h.session->start();
  EXPECT_TRUE(h.world->waitFor([](const State& s) {
    return listensWith(s, 1, kRegenerated) && s.relays.size() == 2 && s.relays[1]->secret == kRegenerated.s;
  }));
}

// ---- a LAN viewer that vanished ---------------------------------------------------------------

TEST(HostSessionVanishedLanViewer, RelayViewerSetAsideForItIsServedOnceItIsGone) {
  struct Case {
    const char* name;
    std::function<void(Harness&, FakeSignalChannel&)> vanish;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"its socket went silent",
       [](Harness&, FakeSignalChannel& lan) {
         lan.deliver(SignalChannelEvent::viewerGone("ping timeout (30s)"));
       },
       "ping timeout (30s)"},
      {"its peer connection failed",
       [](Harness& h, FakeSignalChannel&) { h.world->fireConnectionState(0, 4); }, "peer connection failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.start();
    auto lan = h.serveLanViewer();
    // The cloud viewer is first set aside because a LAN peer is active. The wait confirms it was
    // ignored before the LAN viewer vanishes.
    h.world->emitRelay(0, viewerJoined());
    ASSERT_TRUE(h.world->waitFor(
        [](const State& s) { return s.hasFileLine("host", "cloud viewer 無視 (local 接続を優先維持)"); }));

    c.vanish(h, *lan);
    // Once the LAN viewer is gone, the cloud viewer that was set aside is served on relay 0.
    ASSERT_TRUE(h.waitRelayServed(0));
    EXPECT_TRUE(h.logged(std::string("viewer gone (local): ") + c.reason));
    // The LAN driver ends on the session thread after the relay viewer is served.
    h.world->settle();
    h.world->read([&](State& s) {
      EXPECT_TRUE(lan->streamEnded());
      EXPECT_TRUE(s.peers[0]->closed);
      EXPECT_EQ(s.livePeers(), 1);
    });

    // It counts as served: when it leaves, the relay reconnects at once.
    h.world->emitRelay(0, relayMessage(signal::PeerLeft{"viewer"}));
    ASSERT_TRUE(
        h.world->waitFor([](const State& s) { return s.relays.size() == 2 && s.relays[1]->connected; }));
    EXPECT_TRUE(h.world->read([](State& s) { return s.sleeps.empty(); }));
  }
}

TEST(HostSessionVanishedLanViewer, FailedRelayPeerIsLeftToTheRelayToEnd) {
  Harness h;
  h.start();
  h.serveRelayViewer(0);
  // The same state 4 that ends a LAN peer does not make the session tear down a relay peer. The
  // peer, the relay and the status are all unchanged.
  h.world->fireConnectionState(0, 4);
  ASSERT_TRUE(
      h.world->waitFor([](const State& s) { return s.hasFileLine("webrtc", "peer connection state: 4"); }));
  h.world->settle();
  h.world->read([](State& s) {
    EXPECT_EQ(s.livePeers(), 1);
    EXPECT_EQ(s.relays[0]->closes, 0);
    EXPECT_EQ(s.status(), SessionStatus::viewerConnected);
  });
}

TEST(HostSessionCloudLoop, ConnectionThatStayedUpAMinuteStartsTheBackoffAfresh) {
  Harness h;
  // Three refusals produce sleeps of 1, 2 and 4 s before relay 3 connects.
  h.world->refuseNextRelayClients(3);
  h.session->start();
  ASSERT_TRUE(
      h.world->waitFor([](const State& s) { return s.relays.size() == 4 && s.relays[3]->connected; }));

  // Up for a minute, then dropped: the first delay again, not 8 s.
  h.world->advanceClock(61s);
  h.world->emitRelay(3, RelayClientEvent::closed("receive failed: reset by peer"));
  ASSERT_TRUE(
      h.world->waitFor([](const State& s) { return s.relays.size() == 5 && s.relays[4]->connected; }));
  // Dropped after a few seconds: the backoff grows again.
  h.world->advanceClock(5s);
  h.world->emitRelay(4, RelayClientEvent::closed("receive failed: reset by peer"));
  ASSERT_TRUE(h.world->waitFor([](const State& s) { return s.relays.size() == 6; }));
  EXPECT_EQ(h.world->read([](State& s) { return s.sleeps; }),
            (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 1s, 2s}));
}

TEST(HostSessionPeer, TerminationRemovesTheVirtualDisplay) {
  Harness h;
  // One call to destroyVirtualDisplay must lead to exactly one recorded destroy.
  h.session->destroyVirtualDisplay();
  EXPECT_TRUE(h.world->waitFor([](const State& s) { return s.virtualDisplayDestroys == 1; }));
}

}  // namespace
}  // namespace sessiontest

// The QCoreApplication instance is created before any test runs and lives until RUN_ALL_TESTS
// returns, so Qt code run by the session has an application object.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
