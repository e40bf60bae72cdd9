#pragma once
// A HostSession on its own thread over a FakeWorld, plus the steps most tests share: start
// listening, bring a LAN or relay viewer to the served state, inspect what went out.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fake_environment.h"
#include "kestrune/session/host_session.h"
#include "support/log_capture.h"

namespace sessiontest {

using kestrune::HostSession;
using kestrune::RelayClientEvent;
using kestrune::SignalChannelEvent;
using State = FakeWorld::State;

inline int countOffers(const std::vector<tolvek::SignalMessage>& sent) {
  int n = 0;
  for (const auto& m : sent) n += std::holds_alternative<tolvek::signal::Offer>(m) ? 1 : 0;
  return n;
}

class Harness {
 public:
  explicit Harness(std::vector<tolvek::DisplayInfo> displays = {display(1, true)}) {
    world->setDisplays(std::move(displays));
    session = std::make_unique<HostSession>(world->environment());
    session->setOnStatus(world->statusRecorder());
  }
  ~Harness() {
    world->releaseAll();
    session.reset();
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Starts listening and waits until the LAN listener runs and the first relay attempt is made.
  void start(bool expectRelay = true) {
    session->start();
    ASSERT_TRUE(world->waitFor([&](const State& s) {
      return s.status() == SessionStatus::waitingForViewer && !s.lanListeners.empty() &&
             s.lanListeners.back().starts == 1 &&
             (!expectRelay || (!s.relays.empty() && s.relays.back()->connected));
    }));
  }

  // A LAN connection that has authenticated; its viewer is announced by viewerReady().
  std::shared_ptr<FakeSignalChannel> lanChannel() {
    auto channel = std::make_shared<FakeSignalChannel>(world, "local", true);
    world->offerLanChannel(channel);
    return channel;
  }

  // Offered and status viewerConnected once the `offers`-th offer went out on `channel`.
  bool waitServed(const std::shared_ptr<FakeSignalChannel>& channel, int offers = 1) {
    return world->waitFor([&](const State& s) {
      return channel->offersSentLocked() == offers && s.status() == SessionStatus::viewerConnected;
    });
  }
  bool waitRelayServed(int relayIndex, int offers = 1) {
    return world->waitFor([&](const State& s) {
      return int(s.relays.size()) > relayIndex && countOffers(s.relays[size_t(relayIndex)]->sent) == offers &&
             s.status() == SessionStatus::viewerConnected;
    });
  }

  std::shared_ptr<FakeSignalChannel> serveLanViewer() {
    auto channel = lanChannel();
    channel->deliver(SignalChannelEvent::viewerReady());
    EXPECT_TRUE(waitServed(channel));
    return channel;
  }
  void serveRelayViewer(int relayIndex = 0) {
    world->emitRelay(relayIndex, viewerJoined());
    EXPECT_TRUE(waitRelayServed(relayIndex));
  }

  bool logged(const std::string& text) const { return logs.contains("host-session", text); }
  int loggedCount(const std::string& prefix) const { return logs.count("host-session", prefix); }

  testsupport::LogCapture logs;
  std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
  std::unique_ptr<HostSession> session;
};

}  // namespace sessiontest
