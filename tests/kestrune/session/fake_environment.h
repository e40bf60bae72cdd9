#pragma once
// Fakes for every collaborator of the host session, all recording into one FakeWorld. The
// session calls them on its own thread; the test thread drives them (viewer events, peer
// callbacks, releasing held operations) and waits for the session's reactions through
// waitFor(), which re-checks a predicate under the world's lock whenever a fake records
// something.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/input/input_routing.h"
#include "kestrune/session/host_environment.h"
#include "kestrune/session/session_status.h"
#include "kestrune/session/signal_channel.h"
#include "kestrune/session/thread_mailbox.h"

namespace sessiontest {

using kestrune::SessionStatus;

// Operations a test can hold: the session suspends in them until release().
enum class Op { turnFetch, clockSleep, captureStart, captureStop, createOffer };

struct PeerRecord {
  int id = 0;
  bool closed = false;
  std::optional<std::vector<tolvek::IceServer>> connectionIceServers;  // set by createConnection
  int offers = 0;
  std::vector<std::string> answers;
  std::vector<tolvek::signal::Ice> remoteIce;
  std::vector<tolvek::HostMessage> hostMessages;
  std::function<void(kestrune::LocalIceCandidate)> onLocalIce;
  std::function<void()> onChannelOpen;
  std::function<void(std::string)> onInputData;
  std::function<void(int)> onConnectionState;
};

struct CaptureRecord {
  int id = 0;
  int peerId = 0;  // whose video source it feeds
  std::vector<uint32_t> starts;
  int stops = 0;
  bool running = false;
};

struct RelayRecord {
  int id = 0;
  std::string url;
  std::string secret;
  bool connected = false;
  std::vector<tolvek::SignalMessage> sent;
  int closes = 0;
  kestrune::EventStream<kestrune::RelayClientEvent>::Continuation events;
};

struct TurnCall {
  std::string secret;
  bool useCache = true;
  double timeoutSeconds = 0;
};

struct LanRecord {
  std::string sessionId;
  std::string secret;
  int starts = 0;
  int stops = 0;
  std::function<void(std::shared_ptr<kestrune::SignalChannel>)> onViewerChannel;
};

struct RoutedInput {
  std::string bytes;
  std::optional<tolvek::DisplayInfo> currentDisplay;
  uint64_t origin = 0;
};

class FakeSignalChannel;

class FakeWorld : public std::enable_shared_from_this<FakeWorld> {
 public:
  // Everything the fakes record; read it inside read() or waitFor().
  struct State {
    std::vector<std::shared_ptr<PeerRecord>> peers;
    std::vector<std::shared_ptr<CaptureRecord>> captures;
    std::vector<std::shared_ptr<RelayRecord>> relays;
    std::vector<LanRecord> lanListeners;
    std::vector<TurnCall> turnCalls;
    std::vector<std::chrono::milliseconds> sleeps;
    // The fake clock's time: moved on by every sleep and by advanceClock().
    std::chrono::steady_clock::time_point clockNow{};
    std::vector<std::string> userActivity;
    std::vector<bool> reconciles;
    int virtualDisplayDestroys = 0;
    int reconfigStarts = 0;
    std::function<void()> onDisplaysChanged;
    std::vector<std::pair<std::string, std::string>> fileLines;
    std::vector<SessionStatus> statuses;
    std::vector<RoutedInput> routed;
    std::vector<uint64_t> inputDrops;  // origins whose queued input the session dropped
    std::map<Op, std::deque<kestrune::EventStream<bool>::Continuation>> pending;

    // Configuration the fakes follow.
    tolvek::PairingPayload pairing{"ws://127.0.0.1:9", "secret-one"};
    std::vector<tolvek::DisplayInfo> displays;
    int asleepCalls = 0;
    int relayRefusals = 0;
    std::vector<tolvek::IceServer> turnServers;
    std::map<Op, int> holds;
    std::optional<std::string> captureFailure;
    std::optional<std::string> connectionFailure;
    std::optional<std::string> offerFailure;

    int livePeers() const;
    // Operations of kind `op` suspended right now.
    int held(Op op) const {
      auto it = pending.find(op);
      return it == pending.end() ? 0 : int(it->second.size());
    }
    int runningCaptures() const;
    std::shared_ptr<PeerRecord> lastPeer() const { return peers.empty() ? nullptr : peers.back(); }
    bool hasFileLine(const std::string& category, const std::string& text) const;
    int fileLineCount(const std::string& category, const std::string& prefix) const;
    std::optional<SessionStatus> status() const {
      return statuses.empty() ? std::nullopt : std::optional(statuses.back());
    }
  };

  // The environment handed to HostSession; every factory records into this world.
  kestrune::HostEnvironment environment();
  // The status callback to install on the session.
  std::function<void(SessionStatus)> statusRecorder();

  // ---- configuration (any time, from the test thread) ----
  void setPairing(tolvek::PairingPayload payload);
  void setDisplays(std::vector<tolvek::DisplayInfo> displays);
  // The next `calls` primary() queries find no display (they are asleep).
  void setDisplaysAsleepForCalls(int calls);
  // The next `count` relay clients are refused at once: Connected, then Closed("receive failed: ...").
  void refuseNextRelayClients(int count);
  void setTurnServers(std::vector<tolvek::IceServer> servers);
  // The next `count` operations of kind `op` suspend until release(op).
  void hold(Op op, int count = 1);
  // Resumes the oldest held operation of kind `op`.
  void release(Op op);
  // The next capture start / connection / offer fails with `error`.
  void failNextCaptureStart(std::string error);
  void failNextConnection(std::string error);
  void failNextOffer(std::string error);
  // Moves the session clock's time on (the relay loop measures how long a connection lasted).
  void advanceClock(std::chrono::milliseconds duration);

  // ---- driving (from the test thread, like the real components' own threads) ----
  void offerLanChannel(std::shared_ptr<kestrune::SignalChannel> channel);
  void emitRelay(int relayIndex, kestrune::RelayClientEvent event);
  // The relay client's stream ends without a Closed event.
  void endRelayStream(int relayIndex);
  void fireLocalIce(int peerIndex, kestrune::LocalIceCandidate candidate);
  void fireChannelOpen(int peerIndex);
  void fireInputData(int peerIndex, std::string bytes);
  void fireConnectionState(int peerIndex, int state);
  void fireDisplaysChanged();

  // ---- observing ----
  // True once `predicate` holds (checked under the lock after every change); false after a
  // generous safety limit.
  bool waitFor(const std::function<bool(const State&)>& predicate);
  template <class F>
  auto read(F f) {
    std::lock_guard lock(mutex_);
    return f(state_);
  }
  // Lets the session thread finish everything queued so far (several rounds, for work that
  // queues more work).
  void settle();
  // Releases every held operation and holds nothing more (before the session is destroyed).
  void releaseAll();

  // ---- used by the fakes ----
  // Changes the state under the lock and wakes waitFor().
  template <class F>
  auto record(F f) {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
    return f(state_);
  }
  // Suspends when `op` is held.
  QCoro::Task<> passGate(Op op);
  // Called by fakes made on the session thread: remembers its mailbox for settle().
  void noteSessionThread();

 private:
  void changed() { changed_.notify_all(); }

  std::mutex mutex_;
  std::condition_variable changed_;
  State state_;
  std::shared_ptr<kestrune::ThreadMailbox> sessionMailbox_;
};

// A signal channel the test drives: what it emits is what the session's driver sees.
class FakeSignalChannel final : public kestrune::SignalChannel {
 public:
  FakeSignalChannel(std::shared_ptr<FakeWorld> world, std::string label, bool isLocal);

  std::string label() const override { return label_; }
  bool isLocal() const override { return isLocal_; }
  QCoro::Task<> send(tolvek::SignalMessage message) override;
  kestrune::EventStream<kestrune::SignalChannelEvent> events() override;
  void close() override;

  // Test side.
  void deliver(kestrune::SignalChannelEvent event);
  void end();
  // Read under the world's lock (inside read() / waitFor()).
  const std::vector<tolvek::SignalMessage>& sentLocked() const { return sent_; }
  int closesLocked() const { return closes_; }
  int offersSentLocked() const;
  // The session has stopped listening to it (dropped its stream) or it was closed.
  bool streamEnded() const { return continuation_.isFinished(); }

 private:
  std::shared_ptr<FakeWorld> world_;
  const std::string label_;
  const bool isLocal_;
  std::optional<kestrune::EventStream<kestrune::SignalChannelEvent>> stream_;
  kestrune::EventStream<kestrune::SignalChannelEvent>::Continuation continuation_;
  std::vector<tolvek::SignalMessage> sent_;
  int closes_ = 0;
};

// Records every message with the context it came with. Messages "switch:<id>", "push" and
// "clip:<text>" exercise the context's three callbacks.
class FakeRouter final : public kestrune::InputRouting {
 public:
  explicit FakeRouter(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  QCoro::Task<> handle(QByteArray data, kestrune::InputContext context) override;
  void dropInputFrom(uint64_t origin) override;

 private:
  std::shared_ptr<FakeWorld> world_;
};

tolvek::DisplayInfo display(uint32_t id, bool primary, int32_t width = 1920, int32_t height = 1080);

// Relay messages as the fake relay client delivers them.
kestrune::RelayClientEvent relayMessage(tolvek::SignalMessage message);
kestrune::RelayClientEvent viewerJoined();

}  // namespace sessiontest
