/*
 * Runs the host session on its serial executor: post() and onSession() bring work onto the session
 * thread, and spawn() counts every coroutine so that shutdown can wait for them to drain. start()
 * opens a LAN listener and a relay loop, and each accepted channel is driven by driveChannel(). A
 * viewerReady event goes through claimActive(), which applies LAN-over-relay priority, and then
 * startPeer(), which builds the peer, starts capture and sends the offer and buffered candidates.
 * teardownPeer() detaches every peer field at once before it awaits anything. Because operations
 * interleave at each co_await, most steps re-check running_, activeChannel_ or webrtc_ after
 * resuming.
 */
#include "kestrune/session/host_session_core.h"

#include <QByteArray>
#include <QScopeGuard>
#include <algorithm>
#include <utility>

#include "kestrune/session/cloud_signal_channel.h"
#include "kestrune/session/event_stream.h"
#include "tolvek/log/tvk_log.h"
#include "tolvek/protocol/backoff.h"

namespace kestrune {

namespace {

using namespace std::chrono_literals;

const QLoggingCategory& sessionLog() { return tolvek::TVKLog::logger("host-session"); }

// Passed to the ICE server fetch for relay viewers; LAN viewers skip the fetch entirely.
constexpr double kTurnTimeoutSeconds = 5.0;
// Together with the interval below, chooseDisplay waits at most 15 × 200 ms = 3 s for a display to
// appear.
constexpr int kDisplayPolls = 15;
constexpr auto kDisplayPollInterval = 200ms;
constexpr double kBackoffInitialSeconds = 1.0;
constexpr double kBackoffCapSeconds = 30.0;
// A relay connection that lasted this long was healthy: its drop starts the backoff afresh.
constexpr auto kSteadyRelayConnection = 60s;
constexpr int kPeerConnectionFailed = 4;
constexpr const char* kUserActivityName = "Orvane viewer connected";

// What the milestone log calls "number of characters": code points, not bytes.
size_t characterCount(const std::string& text) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "é" is 0xC3
  // 0xA9, and only 0xC3 is counted, giving 1.
  return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

// Precondition: displays is not empty, because front() is used when no display is primary. Both
// callers return early on an empty list.
const tolvek::DisplayInfo& primaryOrFirst(const std::vector<tolvek::DisplayInfo>& displays) {
  auto it = std::find_if(displays.begin(), displays.end(),
                         [](const tolvek::DisplayInfo& d) { return d.isPrimary; });
  return it != displays.end() ? *it : displays.front();
}

// Messages are made by functions, not as braced temporaries inside co_await: GCC 12 destroys
// an aggregate temporary there twice.
tolvek::SignalMessage offerMessage(std::string sdp) { return tolvek::signal::Offer{std::move(sdp)}; }

tolvek::SignalMessage iceMessage(LocalIceCandidate candidate) {
  return tolvek::signal::Ice{std::move(candidate.candidate), std::move(candidate.sdpMid),
                             candidate.sdpMLineIndex};
}

// Finishes its stream when the last copy is gone, whether the work ran or was dropped.
struct DoneSignal {
  EventStream<bool>::Continuation continuation;
  // Finishing the continuation makes done.next() in onSession return, so the waiter also wakes
  // when the posted work is dropped without running.
  ~DoneSignal() { continuation.finish(); }
};

}  // namespace

HostSessionCore::HostSessionCore(HostEnvironment environment, std::shared_ptr<ThreadMailbox> mailbox)
    : env_(std::move(environment)), mailbox_(std::move(mailbox)) {}

HostSessionCore::~HostSessionCore() = default;

// ---- executor -------------------------------------------------------------------------------

void HostSessionCore::post(std::function<void(HostSessionCore&)> work) {
  // closed_ is read under the same mutex that finishShutdown sets it with, so a post racing with
  // shutdown is either queued before the close or dropped.
  std::lock_guard lock(postMutex_);
  if (closed_) return;
  // The queued closure holds only a weak reference, so pending work never keeps the core alive.
  // Work that arrives after beginShutdown is discarded on the session thread.
  mailbox_->post([weak = weak_from_this(), work = std::move(work)] {
    std::shared_ptr<HostSessionCore> self = weak.lock();
    if (self && !self->shuttingDown_) work(*self);
  });
}

void HostSessionCore::postTo(const std::weak_ptr<HostSessionCore>& weak,
                             std::function<void(HostSessionCore&)> work) {
  if (std::shared_ptr<HostSessionCore> self = weak.lock()) self->post(std::move(work));
}

QCoro::Task<> HostSessionCore::onSession(std::weak_ptr<HostSessionCore> weak,
                                         std::function<QCoro::Task<>(HostSessionCore&)> op) {
  std::shared_ptr<HostSessionCore> self = weak.lock();
  if (!self) co_return;
  // Already on the session thread: runs op inline. Posting instead would make the caller wait on
  // its own thread's queue.
  if (ThreadMailbox::current() == self->mailbox_) {
    co_await op(*self);
    co_return;
  }
  auto [done, continuation] = EventStream<bool>::make();
  auto signal = std::make_shared<DoneSignal>(DoneSignal{continuation});
  // The posted closure holds a copy of signal, and the spawned coroutine holds another until op
  // finishes. Whichever copy goes last, whether after the run or because the closure was dropped,
  // finishes the stream.
  self->post([op = std::move(op), signal](HostSessionCore& session) {
    session.spawn([](std::function<QCoro::Task<>(HostSessionCore&)> run, HostSessionCore& s,
                     std::shared_ptr<DoneSignal> keep) -> QCoro::Task<> {
      co_await run(s);
      keep.reset();
    }(op, session, signal));
  });
  // Both local strong references are dropped before waiting, so the waiter keeps neither the
  // completion signal nor the core alive.
  signal.reset();
  self.reset();
  co_await done.next();
}

// The task returned by watch is not stored. Its coroutine frame holds the strong self reference
// until the wrapped task ends.
void HostSessionCore::spawn(QCoro::Task<> task) { watch(shared_from_this(), std::move(task)); }

QCoro::Task<> HostSessionCore::watch(std::shared_ptr<HostSessionCore> self, QCoro::Task<> task) {
  ++self->liveTasks_;
  co_await task;
  self->noteTaskEnded();
}

void HostSessionCore::noteTaskEnded() {
  --liveTasks_;
  checkDrained();
}

void HostSessionCore::checkDrained() {
  // Drain can only complete after beginShutdown has set shuttingDown_. Before that, a count of
  // zero means nothing.
  if (!shuttingDown_ || liveTasks_ > 0) return;
  std::lock_guard lock(drainMutex_);
  drained_ = true;
  drainChanged_.notify_all();
}

bool HostSessionCore::waitUntilDrained(std::chrono::milliseconds limit) {
  std::unique_lock lock(drainMutex_);
  // Returns false when the limit passes first. The predicate guards against spurious wakeups.
  return drainChanged_.wait_for(lock, limit, [this] { return drained_; });
}

// ---- outside operations ---------------------------------------------------------------------

void HostSessionCore::initialize() {
  turnFetcher_ = env_.makeTurnFetcher();
  virtualDisplay_ = env_.makeVirtualDisplay();
}

void HostSessionCore::setOnStatus(std::function<void(Status)> onStatus) { onStatus_ = std::move(onStatus); }

void HostSessionCore::setInputRouter(std::shared_ptr<InputRouting> router) {
  inputRouter_ = std::move(router);
}

void HostSessionCore::destroyVirtualDisplay() {
  if (virtualDisplay_) virtualDisplay_->destroyIfActive();
}

void HostSessionCore::start() {
  if (running_) return;
  running_ = true;
  // Listening starts in a fixed order: the display watcher first, then the virtual display, the
  // status, the LAN listener and finally the relay loop.
  fileLog("remote enabled — 待機開始 (local + cloud)");
  startReconfigWatcher();
  virtualDisplay_->reconcile(true);
  setStatus(Status::waitingForViewer);
  listen(env_.pairing());
  startCloudLoop();
}

void HostSessionCore::pairingChanged() {
  const tolvek::PairingPayload payload = env_.pairing();
  // An unchanged secret is ignored, so repeated notifications with the same pairing do nothing.
  if (payload.s == listeningSecret_) return;
  listeningSecret_ = payload.s;
  // LAN connections made with the old secret end, also those a stop left open.
  if (lanChannels_) {
    // Requesting stop ends every driveLanChannel that holds this token. Channels still queued in
    // postTo see the request and are closed on arrival.
    lanChannels_->request_stop();
    lanChannels_.reset();
  }
  if (!running_) return;  // the next start listens with the new secret

  qCInfo(sessionLog(), "pairing changed: old secret's viewers cut off, listening anew");
  fileLog("pairing 更新 → 旧 secret の接続を切断して待機し直し");
  // A relay viewer set aside under the old secret is not served later.
  waitingRelayViewer_.reset();
  if (std::shared_ptr<SignalChannel> active = activeChannel_) {
    active->close();
    spawn(endActiveViewer("pairing changed"));
  }
  // The listener and relay loop are rebuilt so that both authenticate with the new payload.
  stopListening();
  listen(payload);
  startCloudLoop();
}

void HostSessionCore::stop() {
  // Cleared first so that drivers and the relay loop return at their next check. Accepted LAN
  // channels are not closed here; only a pairing change revokes them.
  running_ = false;
  stopListening();
  // Spawned rather than awaited: stop() is synchronous, and the teardown detaches the peer fields
  // before its first suspension.
  spawn(teardownPeer());
  virtualDisplay_->reconcile(false);
  setStatus(Status::idle);
}

void HostSessionCore::beginShutdown() {
  // stop() runs while shuttingDown_ is still false, so the teardown it spawns is counted normally.
  if (running_) stop();
  shuttingDown_ = true;
  // Ends the sleeps in chooseDisplay and the LAN drivers' streams, so that no task waits forever.
  lifetime_.request_stop();
  // Covers the case where no task is alive, because then no task end would ever call this.
  checkDrained();
}

void HostSessionCore::finishShutdown() {
  {
    std::lock_guard lock(postMutex_);
    // From here on, post() drops work, so nothing queued can touch the components released below.
    closed_ = true;
  }
  localServer_.reset();
  reconfigWatcher_.reset();
  turnFetcher_.reset();
  virtualDisplay_.reset();
  activeChannel_.reset();
  capture_.reset();
  webrtc_.reset();
  onStatus_ = nullptr;
  inputRouter_.reset();
}

void HostSessionCore::setStatus(Status status) {
  status_ = status;
  // The callback runs synchronously on the session thread, before setStatus returns.
  if (onStatus_) onStatus_(status);
}

void HostSessionCore::fileLog(std::string_view message) { env_.fileLog->log("host", message); }

// ---- listening ------------------------------------------------------------------------------

void HostSessionCore::listen(const tolvek::PairingPayload& payload) {
  listeningSecret_ = payload.s;
  // A fresh stop source for each secret. Its token is what ties a LAN channel to the secret it
  // authenticated with.
  lanChannels_.emplace();
  // The session id is derived from the secret, so a new secret also changes the id the listener
  // announces.
  localServer_ = env_.makeLanListener(tolvek::Pairing::deriveSessionId(payload.s), payload.s);
  localServer_->setOnViewerChannel(
      [weak = weak_from_this(), revoked = lanChannels_->get_token()](std::shared_ptr<SignalChannel> channel) {
        // The listener calls this on its own thread; the channel only enters the session through
        // postTo.
        postTo(weak, [channel = std::move(channel), revoked](HostSessionCore& s) {
          // Authenticated with a secret that was replaced while this was on its way.
          if (revoked.stop_requested()) {
            channel->close();
            return;
          }
          s.spawn(s.driveLanChannel(channel, revoked));
        });
      });
  localServer_->start();
}

void HostSessionCore::stopListening() {
  // Only the relay loop is stopped here; lanChannels_ is left alone, so accepted LAN connections
  // keep running.
  if (cloudTask_) {
    cloudTask_->request_stop();
    cloudTask_.reset();
  }
  if (localServer_) {
    localServer_->stop();
    localServer_.reset();
  }
}

void HostSessionCore::startCloudLoop() {
  cloudTask_.emplace();
  spawn(cloudLoop(cloudTask_->get_token()));
}

QCoro::Task<> HostSessionCore::cloudLoop(std::stop_token stop) {
  tolvek::Backoff backoff(kBackoffInitialSeconds, kBackoffCapSeconds);
  while (running_ && !stop.stop_requested()) {
    // Read on every attempt, so a regenerated pairing takes effect at the next one.
    const tolvek::PairingPayload payload = env_.pairing();
    const std::optional<std::string> url = payload.signalingURL("host");
    // Without a relay URL the loop ends, and only a later startCloudLoop (start or a pairing
    // change) tries again.
    if (!url) break;  // no relay: LAN only

    std::shared_ptr<RelayClient> client = env_.makeRelayClient(*url, payload.s);
    auto channel = std::make_shared<CloudSignalChannel>(client);
    const auto attemptStarted = env_.clock->now();
    const bool served = co_await driveChannel(channel, stop);
    // Measured across the whole drive, so a relay connection that lasted 60 s or more counts as
    // healthy even if no viewer was served.
    const bool steady = env_.clock->now() - attemptStarted >= kSteadyRelayConnection;
    client->close();
    channel.reset();

    if (!running_ || stop.stop_requested()) break;
    // A served or steady attempt resets the backoff. A served one reconnects at once; a steady one
    // still waits one delay from the start of the backoff.
    if (served || steady) backoff.reset();
    if (served) continue;
    // The backoff yields seconds; for example, 1.0 becomes a 1000 ms sleep, which the stop token
    // can end early.
    const auto delay = std::chrono::milliseconds(int64_t(backoff.next() * 1000));
    co_await env_.clock->sleep(delay, stop);
  }
}

QCoro::Task<> HostSessionCore::driveLanChannel(std::shared_ptr<SignalChannel> channel,
                                               std::stop_token revoked) {
  std::stop_source stop;
  // Either shutdown or revocation of the secret ends this driver. If stop was already requested,
  // the stop_callback runs at construction, so the stop is never missed.
  const std::stop_callback onShutdown(lifetime_.get_token(), [&stop] { stop.request_stop(); });
  const std::stop_callback onRevoked(std::move(revoked), [&stop] { stop.request_stop(); });
  co_await driveChannel(std::move(channel), stop.get_token());
}

QCoro::Task<bool> HostSessionCore::driveChannel(std::shared_ptr<SignalChannel> channel,
                                                std::stop_token stop) {
  // Shared with waitingRelayViewer_: a viewer served later still counts for this channel.
  auto served = std::make_shared<bool>(false);
  // Runs on every exit path, so a waiting relay viewer whose channel stops being driven is
  // forgotten.
  const auto forgetWaitingViewer = qScopeGuard([this, &channel] {
    if (waitingRelayViewer_ && waitingRelayViewer_->channel.lock() == channel) waitingRelayViewer_.reset();
  });
  EventStream<SignalChannelEvent> events = channel->events();
  while (std::optional<SignalChannelEvent> event = co_await events.next(stop)) {
    // Checked after every wait: a stop may have come in while the stream was suspended.
    if (!running_ || stop.stop_requested()) co_return *served;

    if (auto* message = std::get_if<SignalChannelEvent::Message>(&event->value)) {
      // Messages from a channel that is not the served one (for example, a relay viewer waiting
      // behind a LAN one) are dropped.
      if (activeChannel_ == channel) co_await handlePeerMessage(std::move(message->message));
      continue;
    }

    if (auto* gone = std::get_if<SignalChannelEvent::ViewerGone>(&event->value)) {
      if (activeChannel_ == channel) {
        co_await endActiveViewer(gone->reason);
        // Spawned so this driver can return now; the waiting relay viewer then gets its turn.
        spawn(serveWaitingRelayViewer());
      }
      // Any end of the viewer ends this channel's driver, whether or not it was the served one.
      co_return *served;
    }

    // viewerReady
    const ViewerOutcome outcome = co_await serveViewer(channel);
    // A second viewerReady on the same channel goes through serveViewer again and replaces that
    // channel's earlier peer.
    if (outcome == ViewerOutcome::served) *served = true;
    // Only one relay viewer waits at a time; a newer one replaces the earlier record.
    if (outcome == ViewerOutcome::waitsForLocal) waitingRelayViewer_ = WaitingViewer{channel, served};
  }
  co_return *served;
}

QCoro::Task<HostSessionCore::ViewerOutcome> HostSessionCore::serveViewer(
    std::shared_ptr<SignalChannel> channel) {
  const bool claimed = co_await claimActive(channel);
  // Not claimed while running: a relay viewer behind the LAN viewer.
  if (!claimed) co_return running_ ? ViewerOutcome::waitsForLocal : ViewerOutcome::notServed;
  fileLog("viewer 接続 (" + channel->label() + ") → offer 生成");
  const PeerStart start = co_await startPeer(channel);
  switch (start.outcome) {
    case StartOutcome::started:
      setStatus(Status::viewerConnected);
      co_return ViewerOutcome::served;
    case StartOutcome::failed:
      qCCritical(sessionLog(), "startPeer failed: %s", start.error.c_str());
      fileLog("startPeer 失敗: " + start.error);
      // Tears down whatever partial peer this start left in the fields, including its capture.
      co_await teardownPeer();
      // The status may still say a viewer is connected: the one this viewer replaced.
      if (!peerStarted_ && status_ == Status::viewerConnected) setStatus(Status::waitingForViewer);
      break;
    case StartOutcome::overtaken:
      qCInfo(sessionLog(), "startPeer on %s abandoned: another viewer or a stop came first",
             channel->label().c_str());
      break;
  }
  co_return ViewerOutcome::notServed;
}

QCoro::Task<> HostSessionCore::endActiveViewer(std::string reason) {
  // A local copy is needed because teardownPeer clears activeChannel_.
  std::shared_ptr<SignalChannel> channel = activeChannel_;
  if (!channel) co_return;
  const std::string label = channel->label();
  qCInfo(sessionLog(), "viewer gone (%s): %s", label.c_str(), reason.c_str());
  fileLog("viewer 切断 (" + label + "): " + reason + " → 待機");
  co_await teardownPeer();
  // Another viewer may have been served while the teardown waited.
  if (running_ && !peerStarted_) setStatus(Status::waitingForViewer);
}

QCoro::Task<> HostSessionCore::serveWaitingRelayViewer() {
  if (!running_ || activeChannel_ || !waitingRelayViewer_) co_return;
  // Cleared before the await, so the waiting viewer is taken at most once, even if this runs
  // twice.
  const WaitingViewer waiting = *std::exchange(waitingRelayViewer_, std::nullopt);
  std::shared_ptr<SignalChannel> channel = waiting.channel.lock();
  // The channel is held weakly, so one whose driver has already ended is skipped.
  if (!channel) co_return;
  qCInfo(sessionLog(), "serving the cloud viewer that waited for the local one");
  const ViewerOutcome outcome = co_await serveViewer(channel);
  // Sets the driver's own flag, so that the relay loop resets its backoff when that channel ends.
  if (outcome == ViewerOutcome::served) *waiting.served = true;
}

QCoro::Task<> HostSessionCore::peerFailed(std::weak_ptr<PeerHost> peer) {
  std::shared_ptr<SignalChannel> channel = activeChannel_;
  // A LAN viewer that vanished may leave its socket open for hours; a relay viewer's end is
  // reported by the relay.
  if (!running_ || !isCurrentPeer(peer) || !channel || !channel->isLocal()) co_return;
  channel->close();
  co_await endActiveViewer("peer connection failed");
  // With the LAN viewer gone, a relay viewer that was set aside behind it is served now.
  co_await serveWaitingRelayViewer();
}

QCoro::Task<bool> HostSessionCore::claimActive(std::shared_ptr<SignalChannel> channel) {
  // Re-checked after every teardown: another viewer may have become active while it waited.
  while (activeChannel_ && activeChannel_ != channel) {
    const std::shared_ptr<SignalChannel> active = activeChannel_;
    // Decision table: a relay viewer against an active LAN viewer is refused. Any other pair — LAN
    // over relay, LAN over LAN, relay over relay — replaces the active viewer. The same channel
    // skips the loop and is claimed again.
    if (!channel->isLocal() && active->isLocal()) {
      qCInfo(sessionLog(), "ignoring cloud viewer; local peer already active");
      fileLog("cloud viewer 無視 (local 接続を優先維持)");
      co_return false;
    }
    const std::string label = channel->label();
    const std::string activeLabel = active->label();
    qCInfo(sessionLog(), "viewer on %s replacing existing %s", label.c_str(), activeLabel.c_str());
    fileLog("新 viewer(" + label + ") が既存(" + activeLabel + ")を置換");
    active->close();
    co_await teardownPeer();
    // A stop during the teardown leaves nothing to claim.
    if (!running_) co_return false;
  }
  // Set synchronously after the last await, so no other claim can slip in between.
  activeChannel_ = channel;
  co_return true;
}

// ---- the peer -------------------------------------------------------------------------------

QCoro::Task<HostSessionCore::PeerStart> HostSessionCore::startPeer(std::shared_ptr<SignalChannel> channel) {
  // Re-checked after every await: another viewer or a stop may have taken the session meanwhile.
  const auto stillClaimed = [this, &channel] { return running_ && activeChannel_ == channel; };
  const std::string label = channel->label();

  std::vector<tolvek::IceServer> iceServers;
  if (!channel->isLocal()) {
    std::shared_ptr<IceServerProvider> fetcher = turnFetcher_;
    iceServers = co_await fetcher->fetch(env_.pairing(), false, kTurnTimeoutSeconds);
    if (!stillClaimed()) co_return PeerStart{StartOutcome::overtaken, {}};
  }

  std::optional<tolvek::DisplayInfo> display = co_await chooseDisplay();
  if (!stillClaimed()) co_return PeerStart{StartOutcome::overtaken, {}};
  currentDisplay_ = display;

  // With no display the id is logged as 0; the peer is still built and offered without capture.
  fileLog("capture 開始: display=" + std::to_string(display ? display->id : 0) + " 経路=" + label +
          " iceServers=" + std::to_string(iceServers.size()));
  if (display) {
    qCInfo(sessionLog(), "capturing display %u via %s", display->id, label.c_str());
  } else {
    qCCritical(sessionLog(), "no active display");
  }

  std::shared_ptr<PeerHost> peer = env_.makePeer();
  wirePeer(peer);
  // A second viewerReady on the same channel: the earlier peer is released, not left running.
  std::shared_ptr<ScreenCapture> oldCapture = std::exchange(capture_, nullptr);
  std::shared_ptr<PeerHost> oldPeer = std::exchange(webrtc_, peer);
  // Each peer gets a fresh origin from the counter, giving 1, 2, 3 and so on. Zero means no peer,
  // so dropInputOf ignores it.
  const uint64_t oldOrigin = std::exchange(webrtcOrigin_, ++lastInputOrigin_);
  resetPeerExtras();
  dropInputOf(oldOrigin);
  // The old objects are detached synchronously above, before this await, so nothing can reach them
  // while they stop.
  if (oldCapture || oldPeer) co_await release(std::move(oldCapture), std::move(oldPeer));

  const auto current = [this, &peer] { return running_ && webrtc_ == peer; };
  if (!current()) co_return co_await abandonPeer(peer);

  if (VoidResult connected = peer->createConnection(iceServers); !connected) {
    // The new peer stays in webrtc_; serveViewer's teardown releases it.
    co_return PeerStart{StartOutcome::failed, connected.error()};
  }

  if (display) {
    const CaptureRestart capture = co_await restartCapture(peer, display->id);
    if (!current()) co_return co_await abandonPeer(peer);
    // Overtaken by a display switch for this same peer: that switch's engine stands.
    if (!capture.overtaken && !capture.result)
      co_return PeerStart{StartOutcome::failed, capture.result.error()};
  }

  tolvek::Result<std::string> offer = co_await peer->createOffer();
  if (!current()) co_return co_await abandonPeer(peer);
  if (!offer) co_return PeerStart{StartOutcome::failed, offer.error()};

  co_await channel->send(offerMessage(std::move(*offer)));
  if (!current()) co_return co_await abandonPeer(peer);
  // From here on, sendLocalIce sends candidates directly instead of buffering them.
  offerSent_ = true;
  // Candidates gathered while the offer was made follow it, so the viewer never sees a
  // candidate before the description it belongs to.
  std::vector<LocalIceCandidate> pending = std::exchange(pendingIce_, {});
  for (LocalIceCandidate& candidate : pending) {
    co_await channel->send(iceMessage(std::move(candidate)));
    if (!current()) co_return co_await abandonPeer(peer);
  }
  peerStarted_ = true;
  co_return PeerStart{StartOutcome::started, {}};
}

QCoro::Task<HostSessionCore::PeerStart> HostSessionCore::abandonPeer(std::shared_ptr<PeerHost> peer) {
  // Still ours only when a stop came in after its teardown had run: nobody else will release it.
  if (webrtc_ == peer) co_await teardownPeer();
  co_return PeerStart{StartOutcome::overtaken, {}};
}

bool HostSessionCore::isCurrentPeer(const std::weak_ptr<PeerHost>& peer) const {
  std::shared_ptr<PeerHost> strong = peer.lock();
  return strong && strong == webrtc_;
}

QCoro::Task<std::optional<tolvek::DisplayInfo>> HostSessionCore::chooseDisplay() {
  std::optional<tolvek::DisplayInfo> display = env_.displays->primary();
  if (display) co_return display;
  fileLog("アクティブな display 無し (sleep?) → 画面を起こして待機");
  // No primary display (for example, the screen is asleep): activity is declared to wake it, then
  // the display is polled.
  env_.userActivity->declare(kUserActivityName);
  for (int poll = 0; poll < kDisplayPolls && !display; ++poll) {
    // Sleeps on the lifetime token so that shutdown cuts the wait short.
    co_await env_.clock->sleep(kDisplayPollInterval, lifetime_.get_token());
    display = env_.displays->primary();
  }
  co_return display;
}

void HostSessionCore::wirePeer(const std::shared_ptr<PeerHost>& peer) {
  const std::weak_ptr<HostSessionCore> weak = weak_from_this();
  const std::weak_ptr<PeerHost> from = peer;
  // These run on the peer's own threads: they only hand over to the session thread.
  peer->setOnLocalIce([weak, from](LocalIceCandidate candidate) {
    postTo(weak, [from, candidate = std::move(candidate)](HostSessionCore& s) {
      s.spawn(s.sendLocalIce(from, candidate));
    });
  });
  peer->setOnChannelOpen([weak, from] {
    postTo(weak, [from](HostSessionCore& s) {
      if (s.isCurrentPeer(from)) s.pushDisplaysList();
    });
  });
  peer->setOnInputData([weak, from](std::string bytes) {
    postTo(weak,
           [from, bytes = std::move(bytes)](HostSessionCore& s) { s.spawn(s.routeInput(from, bytes)); });
  });
  peer->setOnConnectionState([weak, from](int state) {
    std::shared_ptr<HostSessionCore> self = weak.lock();
    if (!self) return;
    // Logged right away on the calling thread; only the failure handling is posted to the session
    // thread.
    self->env_.fileLog->log("webrtc", "peer connection state: " + std::to_string(state));
    if (state == kPeerConnectionFailed) {
      self->post([from](HostSessionCore& s) { s.spawn(s.peerFailed(from)); });
    }
  });
}

QCoro::Task<HostSessionCore::CaptureRestart> HostSessionCore::restartCapture(std::shared_ptr<PeerHost> peer,
                                                                             uint32_t displayId) {
  // A newer request, or resetPeerExtras during a teardown, bumps the generation, and this request
  // then counts as overtaken.
  const uint64_t generation = ++captureGeneration_;
  const auto overtaken = [this, &peer, generation] {
    return generation != captureGeneration_ || webrtc_ != peer;
  };
  // The old engine is detached before stopping, so an overlapping request never stops it twice.
  if (std::shared_ptr<ScreenCapture> old = std::exchange(capture_, nullptr)) co_await old->stop();
  // An overtaken request returns success: the newer request or teardown owns the outcome.
  if (overtaken()) co_return CaptureRestart{true, succeeded()};

  std::shared_ptr<ScreenCapture> engine = env_.makeCapture(peer->videoSource());
  VoidResult started = co_await engine->start(displayId);
  if (overtaken()) {
    // An engine started for a request that is no longer current is stopped here, because no one
    // else holds it.
    if (started) co_await engine->stop();
    co_return CaptureRestart{true, succeeded()};
  }
  // On a failed start capture_ stays empty; the caller decides whether that is fatal.
  if (started) capture_ = std::move(engine);
  co_return CaptureRestart{false, std::move(started)};
}

QCoro::Task<> HostSessionCore::handlePeerMessage(tolvek::SignalMessage message) {
  if (auto* answer = std::get_if<tolvek::signal::Answer>(&message)) {
    // The count is in characters, not bytes, via characterCount.
    fileLog("viewer から answer 受信 (" + std::to_string(characterCount(answer->sdp)) + "b)");
    if (std::shared_ptr<PeerHost> peer = webrtc_) co_await peer->setRemoteAnswer(std::move(answer->sdp));
  } else if (auto* ice = std::get_if<tolvek::signal::Ice>(&message)) {
    if (std::shared_ptr<PeerHost> peer = webrtc_) {
      co_await peer->addRemoteIce(std::move(ice->candidate), std::move(ice->sdpMid), ice->sdpMLineIndex);
    }
  } else if (std::holds_alternative<tolvek::signal::Reset>(message)) {
    // A reset is only logged; unlisted message kinds are ignored.
    qCInfo(sessionLog(), "reset received");
  }
}

QCoro::Task<> HostSessionCore::teardownPeer() {
  // Takes everything at once: whatever starts while the capture stops belongs to someone else.
  std::shared_ptr<ScreenCapture> capture = std::exchange(capture_, nullptr);
  std::shared_ptr<PeerHost> peer = std::exchange(webrtc_, nullptr);
  const uint64_t origin = std::exchange(webrtcOrigin_, 0);
  currentDisplay_.reset();
  activeChannel_.reset();
  resetPeerExtras();
  // Queued input is dropped before the release awaits.
  dropInputOf(origin);
  co_await release(std::move(capture), std::move(peer));
}

void HostSessionCore::dropInputOf(uint64_t origin) {
  // Before any wait: a gone viewer's queued input must not reach the desktop.
  if (origin != 0 && inputRouter_) inputRouter_->dropInputFrom(origin);
}

void HostSessionCore::resetPeerExtras() {
  // Bumping the generation makes any restartCapture still in flight for the old peer count as
  // overtaken.
  ++captureGeneration_;
  peerStarted_ = false;
  offerSent_ = false;
  pendingIce_.clear();
}

QCoro::Task<> HostSessionCore::release(std::shared_ptr<ScreenCapture> capture,
                                       std::shared_ptr<PeerHost> peer) {
  // The capture is stopped before its peer is closed.
  if (capture) co_await capture->stop();
  if (peer) peer->close();
}

QCoro::Task<> HostSessionCore::sendLocalIce(std::weak_ptr<PeerHost> from, LocalIceCandidate candidate) {
  // A candidate of a peer that has been replaced would only confuse the next viewer.
  if (!isCurrentPeer(from)) co_return;
  // Before the offer has gone out, candidates are buffered; startPeer sends them right after the
  // offer.
  if (!offerSent_) {
    pendingIce_.push_back(std::move(candidate));
    co_return;
  }
  if (std::shared_ptr<SignalChannel> channel = activeChannel_) {
    co_await channel->send(iceMessage(std::move(candidate)));
  }
}

QCoro::Task<> HostSessionCore::routeInput(std::weak_ptr<PeerHost> from, std::string bytes) {
  std::shared_ptr<InputRouting> router = inputRouter_;
  if (!router || !isCurrentPeer(from)) co_return;
  // Tags the input with the current origin, so dropInputOf can remove it if this peer is released
  // while the input is queued.
  co_await router->handle(QByteArray::fromStdString(bytes), makeInputContext(webrtcOrigin_));
}

InputContext HostSessionCore::makeInputContext(uint64_t origin) {
  const std::weak_ptr<HostSessionCore> weak = weak_from_this();
  InputContext context;
  context.origin = origin;
  // A snapshot taken when the input arrives; later display switches do not update it.
  context.currentDisplay = currentDisplay_;
  context.sendHostMessage = [weak](tolvek::HostMessage message) {
    postTo(weak, [message = std::move(message)](HostSessionCore& s) {
      // Sent to whichever peer is current when the message reaches the session thread.
      if (s.webrtc_) s.webrtc_->sendHostMessage(message);
    });
  };
  context.switchDisplay = [weak](uint32_t displayId) {
    // Goes through onSession so that the input chain can await the switch from any thread.
    return onSession(weak, [displayId](HostSessionCore& s) { return s.switchDisplay(displayId); });
  };
  context.pushDisplaysList = [weak] {
    return onSession(weak, [](HostSessionCore& s) -> QCoro::Task<> {
      s.pushDisplaysList();
      co_return;
    });
  };
  return context;
}

// ---- displays -------------------------------------------------------------------------------

void HostSessionCore::pushDisplaysList() {
  std::vector<tolvek::DisplayInfo> displays = env_.displays->enumeratePhysical();
  // Without a peer there is nobody to send the list to.
  if (!webrtc_) return;
  std::optional<uint32_t> currentId;
  if (currentDisplay_) currentId = currentDisplay_->id;
  webrtc_->sendHostMessage(tolvek::host::DisplaysList{std::move(displays), currentId});
}

QCoro::Task<> HostSessionCore::switchDisplay(uint32_t displayId) {
  std::optional<tolvek::DisplayInfo> display = env_.displays->lookup(displayId);
  if (!display) {
    qCCritical(sessionLog(), "set-display id %u not found", displayId);
    co_return;
  }
  // Set before the capture restart, so the list pushed afterwards names this display even if the
  // capture start fails.
  currentDisplay_ = display;
  std::shared_ptr<PeerHost> peer = webrtc_;
  if (!peer) {
    pushDisplaysList();
    co_return;
  }
  // A failed start is left alone: the list still goes out.
  co_await restartCapture(peer, displayId);
  pushDisplaysList();
}

QCoro::Task<> HostSessionCore::refreshDisplays() {
  if (!webrtc_) co_return;
  const std::vector<tolvek::DisplayInfo> displays = env_.displays->enumeratePhysical();
  // Capture was never started (no display at peer start): the primary display is picked, or the
  // first one if none is primary.
  if (!currentDisplay_) {
    if (displays.empty()) co_return;
    const uint32_t id = primaryOrFirst(displays).id;
    fileLog("display 出現 → capture 開始 (id=" + std::to_string(id) + ")");
    co_await switchDisplay(id);
    co_return;
  }
  const uint32_t currentId = currentDisplay_->id;
  auto same = std::find_if(displays.begin(), displays.end(),
                           [currentId](const tolvek::DisplayInfo& d) { return d.id == currentId; });
  if (same != displays.end()) {
    // The display is still present but its info changed; only the stored record is updated.
    if (*same != *currentDisplay_) currentDisplay_ = *same;
    pushDisplaysList();
    co_return;
  }
  if (displays.empty()) {
    qCCritical(sessionLog(), "no display after reconfig; input disabled");
    co_return;
  }
  // Example: the current id is 2 and the list holds id 1 (primary) and id 3, so the session falls
  // back to display 1.
  const uint32_t fallback = primaryOrFirst(displays).id;
  qCInfo(sessionLog(), "current display gone → fallback to %u", fallback);
  co_await switchDisplay(fallback);
}

void HostSessionCore::startReconfigWatcher() {
  // Created once on the first start and kept across stops; each change posts displaysChanged.
  if (reconfigWatcher_) return;
  reconfigWatcher_ = env_.makeReconfigWatcher(
      [weak = weak_from_this()] { postTo(weak, [](HostSessionCore& s) { s.spawn(s.displaysChanged()); }); });
  reconfigWatcher_->start();
}

QCoro::Task<> HostSessionCore::displaysChanged() {
  // The virtual display is reconciled before the list is read, with the current running state.
  if (virtualDisplay_) virtualDisplay_->reconcile(running_);
  co_await refreshDisplays();
}

}  // namespace kestrune
