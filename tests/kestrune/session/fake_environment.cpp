/*
 * Builds a fake host for session tests around a shared FakeWorld. environment() gives the session
 * factories for fake peers, captures, relay clients, LAN listeners, displays, a clock and logs.
 * Each fake writes what it is asked to do into one State through the world's record and read
 * helpers. Tests configure failures and gates first, then drive the session by firing the stored
 * callbacks and relay events. They observe through waitFor on State, or through settle, which
 * waits for the session thread's mailbox. Gates block chosen operations: hold counts how many
 * upcoming calls of an Op must wait, passGate parks each on an EventStream<bool>, and release or
 * releaseAll finishes those streams.
 */
#include "fake_environment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sessiontest {

using kestrune::EventStream;
using kestrune::LocalIceCandidate;
using kestrune::RelayClientEvent;
using kestrune::VoidResult;

namespace {

// Upper bound for waitFor and for each settle round. A wait that runs out returns false or fails
// an assertion instead of hanging the test.
constexpr auto kWaitLimit = std::chrono::seconds(20);

// Carries the id of the peer whose video source it is, so captures can be traced to peers.
class FakeVideoSource final : public kestrune::VideoFrameSink {
 public:
  explicit FakeVideoSource(int peerId) : peerId(peerId) {}
  void pushFrame(const kestrune::I420FrameView&) override {}
  const int peerId;
};

// Each callback setter and call lands in this peer's PeerRecord. Tests read that record through
// the world and use fireLocalIce and its siblings to invoke the stored callbacks.
class FakePeer final : public kestrune::PeerHost {
 public:
  FakePeer(std::shared_ptr<FakeWorld> world, std::shared_ptr<PeerRecord> record)
      : world_(std::move(world)),
        record_(std::move(record)),
        source_(std::make_shared<FakeVideoSource>(record_->id)) {}

  // `callback` is captured by reference and moved inside the lambda. This is valid because record
  // runs the lambda before it returns, as the results returned from record elsewhere show.
  void setOnLocalIce(std::function<void(LocalIceCandidate)> callback) override {
    set([&](PeerRecord& r) { r.onLocalIce = std::move(callback); });
  }
  void setOnChannelOpen(std::function<void()> callback) override {
    set([&](PeerRecord& r) { r.onChannelOpen = std::move(callback); });
  }
  void setOnInputData(std::function<void(std::string)> callback) override {
    set([&](PeerRecord& r) { r.onInputData = std::move(callback); });
  }
  void setOnConnectionState(std::function<void(int)> callback) override {
    set([&](PeerRecord& r) { r.onConnectionState = std::move(callback); });
  }
  std::shared_ptr<kestrune::VideoFrameSink> videoSource() const override { return source_; }

  // failNextConnection makes exactly one later call fail. std::exchange takes the pending error
  // and clears it in the same locked step, so the next call succeeds. The ICE servers are stored
  // either way.
  VoidResult createConnection(std::vector<tolvek::IceServer> iceServers) override {
    return world_->record([&](FakeWorld::State& s) {
      record_->connectionIceServers = std::move(iceServers);
      if (auto error = std::exchange(s.connectionFailure, std::nullopt)) return VoidResult::failure(*error);
      return kestrune::succeeded();
    });
  }

  // Waits at the createOffer gate first, so a held offer records nothing until it is released. A
  // success counts in `offers` and names the peer: peer 2 returns "offer-sdp-2". A failure
  // injected by failNextOffer is consumed once and is not counted.
  QCoro::Task<tolvek::Result<std::string>> createOffer() override {
    co_await world_->passGate(Op::createOffer);
    co_return world_->record([&](FakeWorld::State& s) -> tolvek::Result<std::string> {
      if (auto error = std::exchange(s.offerFailure, std::nullopt))
        return tolvek::Result<std::string>::failure(*error);
      ++record_->offers;
      return "offer-sdp-" + std::to_string(record_->id);
    });
  }

  QCoro::Task<VoidResult> setRemoteAnswer(std::string sdp) override {
    set([&](PeerRecord& r) { r.answers.push_back(std::move(sdp)); });
    co_return kestrune::succeeded();
  }

  QCoro::Task<> addRemoteIce(std::string candidate, std::optional<std::string> sdpMid,
                             std::optional<int32_t> sdpMLineIndex) override {
    set([&](PeerRecord& r) {
      r.remoteIce.push_back(tolvek::signal::Ice{std::move(candidate), std::move(sdpMid), sdpMLineIndex});
    });
    co_return;
  }

  void sendHostMessage(tolvek::HostMessage message) override {
    set([&](PeerRecord& r) { r.hostMessages.push_back(std::move(message)); });
  }

  // livePeers counts every record not marked closed here.
  void close() override {
    set([](PeerRecord& r) { r.closed = true; });
  }

 private:
  // Runs `f` on this peer's record inside record, so every change to a peer happens under the
  // world's lock.
  template <class F>
  void set(F f) {
    world_->record([&](FakeWorld::State&) { f(*record_); });
  }

  std::shared_ptr<FakeWorld> world_;
  std::shared_ptr<PeerRecord> record_;
  std::shared_ptr<FakeVideoSource> source_;
};

// Each capture marks itself busy on entering start or stop and clears the flag once past the gate,
// all under the world's lock.
class FakeCapture final : public kestrune::ScreenCapture {
 public:
  FakeCapture(std::shared_ptr<FakeWorld> world, std::shared_ptr<CaptureRecord> record)
      : world_(std::move(world)), record_(std::move(record)) {}

  // busy_ is set before the gate and cleared after it, so a stop that arrives while a start is
  // held trips the check in enter. A pending captureFailure is consumed once. After
  // failNextCaptureStart("x"), the next start returns failure "x" with running false, and the
  // start after that succeeds.
  QCoro::Task<VoidResult> start(uint32_t displayId) override {
    enter("started");
    co_await world_->passGate(Op::captureStart);
    co_return world_->record([&](FakeWorld::State& s) {
      busy_ = false;
      record_->starts.push_back(displayId);
      std::optional<std::string> error = std::exchange(s.captureFailure, std::nullopt);
      record_->running = !error;
      return error ? VoidResult::failure(*error) : kestrune::succeeded();
    });
  }

  // Uses the same gate pattern as start. stop always counts and leaves the capture not running.
  QCoro::Task<> stop() override {
    enter("stopped");
    co_await world_->passGate(Op::captureStop);
    world_->record([&](FakeWorld::State&) {
      busy_ = false;
      ++record_->stops;
      record_->running = false;
    });
  }

 private:
  // One engine never runs start and stop at once.
  void enter(const char* what) {
    world_->record([&](FakeWorld::State&) {
      EXPECT_FALSE(busy_) << "capture " << record_->id << " " << what << " while busy";
      busy_ = true;
    });
  }

  std::shared_ptr<FakeWorld> world_;
  std::shared_ptr<CaptureRecord> record_;
  bool busy_ = false;  // guarded by the world's mutex
};

class FakeRelayClient final : public kestrune::RelayClient {
 public:
  FakeRelayClient(std::shared_ptr<FakeWorld> world, std::shared_ptr<RelayRecord> record, bool refuse)
      : world_(std::move(world)), record_(std::move(record)), refuse_(refuse) {}

  // The continuation is stored before anything is yielded, so emitRelay, endRelayStream and close
  // can reach it. connected is queued first. A refused client then queues closed and finishes, so
  // the session sees the connection refused right after it connects.
  EventStream<RelayClientEvent> connect() override {
    auto [stream, continuation] = EventStream<RelayClientEvent>::make();
    world_->record([&](FakeWorld::State&) {
      record_->connected = true;
      record_->events = continuation;
    });
    continuation.yield(RelayClientEvent::connected());
    if (refuse_) {
      continuation.yield(RelayClientEvent::closed("receive failed: connection refused"));
      continuation.finish();
    }
    return std::move(stream);
  }

  QCoro::Task<VoidResult> send(tolvek::SignalMessage message) override {
    world_->record([&](FakeWorld::State&) { record_->sent.push_back(std::move(message)); });
    co_return kestrune::succeeded();
  }

  // Copies the continuation out under the lock and yields outside it, so nothing resumed by the
  // yield runs while the world's lock is held.
  void close() override {
    auto events = world_->record([&](FakeWorld::State&) {
      ++record_->closes;
      return record_->events;
    });
    events.yield(RelayClientEvent::closed("closed by caller"));
    events.finish();
  }

 private:
  std::shared_ptr<FakeWorld> world_;
  std::shared_ptr<RelayRecord> record_;
  const bool refuse_;
};

// Refers to its LanRecord by index rather than by pointer, because lanListeners holds records by
// value in a vector that may reallocate as more listeners are made.
class FakeLanListener final : public kestrune::LanListener {
 public:
  FakeLanListener(std::shared_ptr<FakeWorld> world, size_t index) : world_(std::move(world)), index_(index) {}
  void setOnViewerChannel(std::function<void(std::shared_ptr<kestrune::SignalChannel>)> callback) override {
    update([&](LanRecord& r) { r.onViewerChannel = std::move(callback); });
  }
  void start() override {
    update([](LanRecord& r) { ++r.starts; });
  }
  void stop() override {
    update([](LanRecord& r) { ++r.stops; });
  }

 private:
  template <class F>
  void update(F f) {
    world_->record([&](FakeWorld::State& s) { f(s.lanListeners[index_]); });
  }
  std::shared_ptr<FakeWorld> world_;
  const size_t index_;
};

// fetch records its arguments before the gate, so a held fetch already shows in turnCalls. It
// returns the servers set when the gate lets it through, not those set when it was called.
class FakeTurn final : public kestrune::IceServerProvider {
 public:
  explicit FakeTurn(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  QCoro::Task<std::vector<tolvek::IceServer>> fetch(tolvek::PairingPayload payload, bool useCache,
                                                    double timeoutSeconds) override {
    world_->record([&](FakeWorld::State& s) {
      s.turnCalls.push_back({payload.s, useCache, timeoutSeconds});
    });
    co_await world_->passGate(Op::turnFetch);
    co_return world_->read([](FakeWorld::State& s) { return s.turnServers; });
  }

 private:
  std::shared_ptr<FakeWorld> world_;
};

class FakeDisplays final : public kestrune::DisplaySource {
 public:
  explicit FakeDisplays(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  std::vector<tolvek::DisplayInfo> enumeratePhysical() const override {
    return world_->read([](FakeWorld::State& s) { return s.displays; });
  }
  // Searches a fresh snapshot each time, so a setDisplays call is seen at once.
  std::optional<tolvek::DisplayInfo> lookup(uint32_t id) const override {
    for (const auto& d : enumeratePhysical()) {
      if (d.id == id) return d;
    }
    return std::nullopt;
  }
  // While asleepCalls is positive, each call uses one up and reports no primary:
  // setDisplaysAsleepForCalls(2) makes the next two calls return nullopt. Otherwise the display
  // flagged primary wins, else the first one; with no displays the result is nullopt.
  std::optional<tolvek::DisplayInfo> primary() const override {
    const bool asleep = world_->read([](FakeWorld::State& s) {
      if (s.asleepCalls == 0) return false;
      --s.asleepCalls;
      return true;
    });
    const std::vector<tolvek::DisplayInfo> displays = enumeratePhysical();
    if (asleep || displays.empty()) return std::nullopt;
    for (const auto& d : displays) {
      if (d.isPrimary) return d;
    }
    return displays.front();
  }

 private:
  std::shared_ptr<FakeWorld> world_;
};

class FakeVirtualDisplay final : public kestrune::VirtualDisplayControl {
 public:
  explicit FakeVirtualDisplay(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  void reconcile(bool enabled) override {
    world_->record([&](FakeWorld::State& s) { s.reconciles.push_back(enabled); });
  }
  void destroyIfActive() override {
    world_->record([](FakeWorld::State& s) { ++s.virtualDisplayDestroys; });
  }

 private:
  std::shared_ptr<FakeWorld> world_;
};

class FakeReconfigWatcher final : public kestrune::ReconfigWatcher {
 public:
  explicit FakeReconfigWatcher(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  void start() override {
    world_->record([](FakeWorld::State& s) { ++s.reconfigStarts; });
  }

 private:
  std::shared_ptr<FakeWorld> world_;
};

class FakeUserActivity final : public kestrune::UserActivity {
 public:
  explicit FakeUserActivity(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  void declare(std::string name) override {
    world_->record([&](FakeWorld::State& s) { s.userActivity.push_back(std::move(name)); });
  }

 private:
  std::shared_ptr<FakeWorld> world_;
};

class FakeClock final : public kestrune::SessionClock {
 public:
  explicit FakeClock(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  // Fake time moves forward when sleep is called, before the gate. So while a sleep is held, now()
  // already shows its end, and only release lets the caller continue.
  QCoro::Task<> sleep(std::chrono::milliseconds duration, std::stop_token) override {
    world_->record([&](FakeWorld::State& s) {
      s.sleeps.push_back(duration);
      s.clockNow += duration;
    });
    co_await world_->passGate(Op::clockSleep);
  }
  std::chrono::steady_clock::time_point now() const override {
    return world_->read([](FakeWorld::State& s) { return s.clockNow; });
  }

 private:
  std::shared_ptr<FakeWorld> world_;
};

class FakeFileLog final : public kestrune::MilestoneLog {
 public:
  explicit FakeFileLog(std::shared_ptr<FakeWorld> world) : world_(std::move(world)) {}
  void log(std::string_view category, std::string_view message) override {
    world_->record(
        [&](FakeWorld::State& s) { s.fileLines.emplace_back(std::string(category), std::string(message)); });
  }

 private:
  std::shared_ptr<FakeWorld> world_;
};

}  // namespace

// ---- State ----------------------------------------------------------------------------------

int FakeWorld::State::livePeers() const {
  return int(std::count_if(peers.begin(), peers.end(), [](const auto& p) { return !p->closed; }));
}

int FakeWorld::State::runningCaptures() const {
  return int(std::count_if(captures.begin(), captures.end(), [](const auto& c) { return c->running; }));
}

bool FakeWorld::State::hasFileLine(const std::string& category, const std::string& text) const {
  return std::find(fileLines.begin(), fileLines.end(), std::pair(category, text)) != fileLines.end();
}

// rfind(prefix, 0) == 0 is true only when the message starts with prefix; the category must match
// exactly.
int FakeWorld::State::fileLineCount(const std::string& category, const std::string& prefix) const {
  return int(std::count_if(fileLines.begin(), fileLines.end(), [&](const auto& line) {
    return line.first == category && line.second.rfind(prefix, 0) == 0;
  }));
}

// ---- environment ----------------------------------------------------------------------------

kestrune::HostEnvironment FakeWorld::environment() {
  // Every factory captures a strong pointer to the world. shared_from_this requires the world to
  // be owned by a shared_ptr, and the world then lives as long as any of these functions.
  std::shared_ptr<FakeWorld> self = shared_from_this();
  kestrune::HostEnvironment env;
  env.pairing = [self] {
    std::lock_guard lock(self->mutex_);
    return self->state_.pairing;
  };
  // A listener's index is its position at creation, so the first one is 0. offerLanChannel always
  // uses the most recent listener.
  env.makeLanListener = [self](std::string sessionId, std::string secret) {
    std::lock_guard lock(self->mutex_);
    self->state_.lanListeners.push_back(LanRecord{std::move(sessionId), std::move(secret), 0, 0, nullptr});
    self->changed();
    return std::make_unique<FakeLanListener>(self, self->state_.lanListeners.size() - 1);
  };
  // Relay ids count from 1, while emitRelay and endRelayStream take a 0-based index into relays.
  // Each client created uses up one pending refusal, so refuseNextRelayClients(2) makes the next
  // two refuse on connect.
  env.makeRelayClient = [self](std::string url, std::string secret) {
    std::lock_guard lock(self->mutex_);
    auto record = std::make_shared<RelayRecord>();
    record->id = int(self->state_.relays.size()) + 1;
    record->url = std::move(url);
    record->secret = std::move(secret);
    self->state_.relays.push_back(record);
    const bool refuse = self->state_.relayRefusals > 0;
    if (refuse) --self->state_.relayRefusals;
    self->changed();
    return std::make_unique<FakeRelayClient>(self, record, refuse);
  };
  env.makeTurnFetcher = [self] { return std::make_unique<FakeTurn>(self); };
  // Records the calling thread's mailbox. settle posts to that mailbox, so settle fails until the
  // session has made its virtual display.
  env.makeVirtualDisplay = [self] {
    self->noteSessionThread();
    return std::make_unique<FakeVirtualDisplay>(self);
  };
  env.makePeer = [self] {
    std::lock_guard lock(self->mutex_);
    auto record = std::make_shared<PeerRecord>();
    record->id = int(self->state_.peers.size()) + 1;
    self->state_.peers.push_back(record);
    self->changed();
    return std::make_unique<FakePeer>(self, record);
  };
  // The static cast expects `source` to be the FakeVideoSource of a FakePeer from makePeer; it
  // links each capture to its peer's id.
  env.makeCapture = [self](std::shared_ptr<kestrune::VideoFrameSink> source) {
    std::lock_guard lock(self->mutex_);
    auto record = std::make_shared<CaptureRecord>();
    record->id = int(self->state_.captures.size()) + 1;
    record->peerId = static_cast<FakeVideoSource&>(*source).peerId;
    self->state_.captures.push_back(record);
    self->changed();
    return std::make_unique<FakeCapture>(self, record);
  };
  // Only the latest onChange is kept, and fireDisplaysChanged calls it.
  env.makeReconfigWatcher = [self](std::function<void()> onChange) {
    std::lock_guard lock(self->mutex_);
    self->state_.onDisplaysChanged = std::move(onChange);
    return std::make_unique<FakeReconfigWatcher>(self);
  };
  env.displays = std::make_shared<FakeDisplays>(self);
  env.userActivity = std::make_shared<FakeUserActivity>(self);
  env.clock = std::make_shared<FakeClock>(self);
  env.fileLog = std::make_shared<FakeFileLog>(self);
  return env;
}

// Holds a weak reference, so a status reported after the world is gone is dropped rather than
// keeping the world alive.
std::function<void(SessionStatus)> FakeWorld::statusRecorder() {
  return [weak = weak_from_this()](SessionStatus status) {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mutex_);
      self->state_.statuses.push_back(status);
      self->changed();
    }
  };
}

// ---- configuration --------------------------------------------------------------------------

void FakeWorld::setPairing(tolvek::PairingPayload payload) {
  std::lock_guard lock(mutex_);
  state_.pairing = std::move(payload);
}

void FakeWorld::setDisplays(std::vector<tolvek::DisplayInfo> displays) {
  std::lock_guard lock(mutex_);
  state_.displays = std::move(displays);
}

void FakeWorld::advanceClock(std::chrono::milliseconds duration) {
  record([&](State& s) { s.clockNow += duration; });
}

void FakeWorld::setDisplaysAsleepForCalls(int calls) {
  std::lock_guard lock(mutex_);
  state_.asleepCalls = calls;
}

void FakeWorld::refuseNextRelayClients(int count) {
  std::lock_guard lock(mutex_);
  state_.relayRefusals = count;
}

void FakeWorld::setTurnServers(std::vector<tolvek::IceServer> servers) {
  std::lock_guard lock(mutex_);
  state_.turnServers = std::move(servers);
}

// Counts add up: calling hold(op, 2) twice makes the next four calls of op wait.
void FakeWorld::hold(Op op, int count) {
  std::lock_guard lock(mutex_);
  state_.holds[op] += count;
}

// Frees the oldest waiting call of op, in the order the calls arrived, and does nothing if none
// waits. The finish happens after the lock is released, so the resumed operation can record into
// the world.
void FakeWorld::release(Op op) {
  EventStream<bool>::Continuation gate;
  {
    std::lock_guard lock(mutex_);
    auto& queue = state_.pending[op];
    if (queue.empty()) return;
    gate = queue.front();
    queue.pop_front();
    changed();
  }
  gate.finish();
}

void FakeWorld::failNextCaptureStart(std::string error) {
  std::lock_guard lock(mutex_);
  state_.captureFailure = std::move(error);
}

void FakeWorld::failNextConnection(std::string error) {
  std::lock_guard lock(mutex_);
  state_.connectionFailure = std::move(error);
}

void FakeWorld::failNextOffer(std::string error) {
  std::lock_guard lock(mutex_);
  state_.offerFailure = std::move(error);
}

// Uses up one hold if any is left. The stream never receives an element, so next() returns only
// once release or releaseAll finishes it. With no hold left, the call passes straight through.
QCoro::Task<> FakeWorld::passGate(Op op) {
  std::optional<EventStream<bool>> gate;
  {
    std::lock_guard lock(mutex_);
    int& held = state_.holds[op];
    if (held > 0) {
      --held;
      auto [stream, continuation] = EventStream<bool>::make();
      state_.pending[op].push_back(continuation);
      gate.emplace(std::move(stream));
      changed();
    }
  }
  if (gate) co_await gate->next();
}

void FakeWorld::noteSessionThread() {
  std::lock_guard lock(mutex_);
  sessionMailbox_ = kestrune::ThreadMailbox::current();
}

// ---- driving --------------------------------------------------------------------------------

void FakeWorld::offerLanChannel(std::shared_ptr<kestrune::SignalChannel> channel) {
  std::function<void(std::shared_ptr<kestrune::SignalChannel>)> callback;
  {
    std::lock_guard lock(mutex_);
    if (!state_.lanListeners.empty()) callback = state_.lanListeners.back().onViewerChannel;
  }
  ASSERT_TRUE(callback) << "no LAN listener";
  callback(std::move(channel));
}

// relayIndex is 0-based; at() throws for an index that was never created.
void FakeWorld::emitRelay(int relayIndex, RelayClientEvent event) {
  EventStream<RelayClientEvent>::Continuation events;
  {
    std::lock_guard lock(mutex_);
    events = state_.relays.at(size_t(relayIndex))->events;
  }
  events.yield(std::move(event));
}

void FakeWorld::endRelayStream(int relayIndex) {
  EventStream<RelayClientEvent>::Continuation events;
  {
    std::lock_guard lock(mutex_);
    events = state_.relays.at(size_t(relayIndex))->events;
  }
  events.finish();
}

// Reads the callback under the lock and calls it on the test's thread after unlocking, so the
// session's handler may touch the world.
void FakeWorld::fireLocalIce(int peerIndex, LocalIceCandidate candidate) {
  auto callback = read([&](State& s) { return s.peers.at(size_t(peerIndex))->onLocalIce; });
  callback(std::move(candidate));
}

void FakeWorld::fireChannelOpen(int peerIndex) {
  auto callback = read([&](State& s) { return s.peers.at(size_t(peerIndex))->onChannelOpen; });
  callback();
}

void FakeWorld::fireInputData(int peerIndex, std::string bytes) {
  auto callback = read([&](State& s) { return s.peers.at(size_t(peerIndex))->onInputData; });
  callback(std::move(bytes));
}

void FakeWorld::fireConnectionState(int peerIndex, int state) {
  auto callback = read([&](State& s) { return s.peers.at(size_t(peerIndex))->onConnectionState; });
  callback(state);
}

void FakeWorld::fireDisplaysChanged() {
  auto callback = read([](State& s) { return s.onDisplaysChanged; });
  callback();
}

// ---- observing ------------------------------------------------------------------------------

bool FakeWorld::waitFor(const std::function<bool(const State&)>& predicate) {
  // Rechecks the predicate with the lock held on each changed_ notification, and returns false if
  // it is still false after 20 seconds.
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kWaitLimit, [&] { return predicate(state_); });
}

// Posts a marker task to the session thread's mailbox and waits until it runs, four times in a
// row. This lets work queued by earlier tasks, such as resumed coroutines, have its turn before
// the test looks.
void FakeWorld::settle() {
  std::shared_ptr<kestrune::ThreadMailbox> mailbox = read([this](State&) { return sessionMailbox_; });
  ASSERT_TRUE(mailbox) << "the session thread has not started";
  for (int round = 0; round < 4; ++round) {
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    mailbox->post([&] {
      std::lock_guard lock(doneMutex);
      done = true;
      doneChanged.notify_all();
    });
    std::unique_lock lock(doneMutex);
    ASSERT_TRUE(doneChanged.wait_for(lock, kWaitLimit, [&] { return done; }));
  }
}

// Drops all future holds and then finishes every waiting gate outside the lock, in the order each
// op's queue held them.
void FakeWorld::releaseAll() {
  std::vector<EventStream<bool>::Continuation> gates;
  {
    std::lock_guard lock(mutex_);
    state_.holds.clear();
    for (auto& [op, queue] : state_.pending) {
      gates.insert(gates.end(), queue.begin(), queue.end());
      queue.clear();
    }
  }
  for (auto& gate : gates) gate.finish();
}

// ---- FakeSignalChannel ----------------------------------------------------------------------

FakeSignalChannel::FakeSignalChannel(std::shared_ptr<FakeWorld> world, std::string label, bool isLocal)
    : world_(std::move(world)), label_(std::move(label)), isLocal_(isLocal) {
  // The stream waits here until the session takes it through events(). The continuation stays, so
  // deliver, end and close can drive it.
  auto [stream, continuation] = EventStream<kestrune::SignalChannelEvent>::make();
  stream_.emplace(std::move(stream));
  continuation_ = continuation;
}

QCoro::Task<> FakeSignalChannel::send(tolvek::SignalMessage message) {
  world_->record([&](FakeWorld::State&) { sent_.push_back(std::move(message)); });
  co_return;
}

// Hands the stream over once, under the world's lock.
kestrune::EventStream<kestrune::SignalChannelEvent> FakeSignalChannel::events() {
  return world_->read([this](FakeWorld::State&) {
    EXPECT_TRUE(stream_.has_value()) << "events() called twice";
    auto stream = std::move(*stream_);
    stream_.reset();
    return stream;
  });
}

// Counts the close and ends the stream, so a consumer of events() sees the end.
void FakeSignalChannel::close() {
  world_->record([&](FakeWorld::State&) { ++closes_; });
  continuation_.finish();
}

void FakeSignalChannel::deliver(kestrune::SignalChannelEvent event) { continuation_.yield(std::move(event)); }

void FakeSignalChannel::end() { continuation_.finish(); }

// Counts the Offer messages among those sent. It takes no lock itself, while send records under
// the world's lock.
int FakeSignalChannel::offersSentLocked() const {
  return int(std::count_if(sent_.begin(), sent_.end(),
                           [](const auto& m) { return std::holds_alternative<tolvek::signal::Offer>(m); }));
}

// ---- FakeRouter -----------------------------------------------------------------------------

QCoro::Task<> FakeRouter::handle(QByteArray data, kestrune::InputContext context) {
  const std::string bytes = data.toStdString();
  {
    world_->record([&](FakeWorld::State& s) {
      s.routed.push_back({bytes, context.currentDisplay, context.origin});
    });
  }
  if (bytes.rfind("switch:", 0) == 0) {
    co_await context.switchDisplay(uint32_t(std::stoul(bytes.substr(7))));
  } else if (bytes == "push") {
    co_await context.pushDisplaysList();
  } else if (bytes.rfind("clip:", 0) == 0) {
    context.sendHostMessage(tolvek::host::Clipboard{bytes.substr(5)});
  }
}

void FakeRouter::dropInputFrom(uint64_t origin) {
  world_->record([&](FakeWorld::State& s) { s.inputDrops.push_back(origin); });
}

RelayClientEvent relayMessage(tolvek::SignalMessage message) {
  return RelayClientEvent::message(std::move(message));
}

RelayClientEvent viewerJoined() { return relayMessage(tolvek::signal::PeerJoined{"viewer"}); }

// Logical and pixel sizes are equal, as at a scale of 1. display(2, true, 1920, 1080) gives
// "Display 2", marked primary.
tolvek::DisplayInfo display(uint32_t id, bool primary, int32_t width, int32_t height) {
  tolvek::DisplayInfo d;
  d.id = id;
  d.name = "Display " + std::to_string(id);
  d.width = width;
  d.height = height;
  d.pixelWidth = uint32_t(width);
  d.pixelHeight = uint32_t(height);
  d.isPrimary = primary;
  return d;
}

}  // namespace sessiontest
