#pragma once
// The host session's state and operations. Everything here runs on the session thread, the
// session's serial executor; work from other threads enters through post(). Operations
// interleave only at co_await, so fields are re-read after every one.
//
// Peer objects (peer, capture engine) are released by whoever takes them out of the session's
// fields, so a peer start that was overtaken while it waited (another viewer, a stop) releases
// only what it made itself and never touches the newer viewer's objects.
#include <QCoroTask>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/input/input_routing.h"
#include "kestrune/session/host_environment.h"
#include "kestrune/session/session_status.h"
#include "kestrune/session/signal_channel.h"
#include "kestrune/session/thread_mailbox.h"

namespace kestrune {

class HostSessionCore : public std::enable_shared_from_this<HostSessionCore> {
 public:
  using Status = SessionStatus;

  // `mailbox` belongs to the session thread.
  HostSessionCore(HostEnvironment environment, std::shared_ptr<ThreadMailbox> mailbox);
  ~HostSessionCore();
  HostSessionCore(const HostSessionCore&) = delete;
  HostSessionCore& operator=(const HostSessionCore&) = delete;

  // Any thread: runs `work` on the session thread, unless the session is gone or shutting down
  // by then. Holds the session weakly while queued.
  void post(std::function<void(HostSessionCore&)> work);
  const std::shared_ptr<ThreadMailbox>& mailbox() const { return mailbox_; }

  // Session thread only.
  void initialize();
  void start();
  void stop();
  void setOnStatus(std::function<void(Status)> onStatus);
  void setInputRouter(std::shared_ptr<InputRouting> router);
  // Re-reads the pairing; a new secret cuts off everyone who holds the old one.
  void pairingChanged();
  void destroyVirtualDisplay();
  // Stops listening if running and ends every wait, so that every task finishes.
  void beginShutdown();
  // Releases the components on their own thread; later posts are dropped.
  void finishShutdown();

  // Any thread: waits until beginShutdown() ran and no task is left, at most `limit`.
  bool waitUntilDrained(std::chrono::milliseconds limit);

 private:
  enum class StartOutcome { started, failed, overtaken };
  enum class ViewerOutcome { served, notServed, waitsForLocal };
  struct PeerStart {
    StartOutcome outcome;
    std::string error;
  };

  static void postTo(const std::weak_ptr<HostSessionCore>& weak, std::function<void(HostSessionCore&)> work);
  // Runs `op` on the session thread and completes when it has; from any thread.
  static QCoro::Task<> onSession(std::weak_ptr<HostSessionCore> weak,
                                 std::function<QCoro::Task<>(HostSessionCore&)> op);

  // Keeps the session alive and counted while `task` runs.
  void spawn(QCoro::Task<> task);
  static QCoro::Task<> watch(std::shared_ptr<HostSessionCore> self, QCoro::Task<> task);
  void noteTaskEnded();
  void checkDrained();

  void setStatus(Status status);
  void fileLog(std::string_view message);

  // The LAN listener for `payload`'s secret; its channels end when that secret is replaced.
  void listen(const tolvek::PairingPayload& payload);
  void startCloudLoop();
  // Ends the relay loop and the LAN listener; accepted LAN connections stay.
  void stopListening();
  QCoro::Task<> cloudLoop(std::stop_token stop);
  QCoro::Task<> driveLanChannel(std::shared_ptr<SignalChannel> channel, std::stop_token revoked);
  QCoro::Task<bool> driveChannel(std::shared_ptr<SignalChannel> channel, std::stop_token stop);
  // Viewer priority, then the peer.
  QCoro::Task<ViewerOutcome> serveViewer(std::shared_ptr<SignalChannel> channel);
  // Applies viewer priority; false when this viewer is to be ignored.
  QCoro::Task<bool> claimActive(std::shared_ptr<SignalChannel> channel);
  // Logs the served viewer's end, tears its peer down and waits again.
  QCoro::Task<> endActiveViewer(std::string reason);
  // A relay viewer set aside for a LAN viewer is served once that one has gone.
  QCoro::Task<> serveWaitingRelayViewer();
  QCoro::Task<> peerFailed(std::weak_ptr<PeerHost> peer);
  QCoro::Task<PeerStart> startPeer(std::shared_ptr<SignalChannel> channel);
  QCoro::Task<std::optional<tolvek::DisplayInfo>> chooseDisplay();
  void wirePeer(const std::shared_ptr<PeerHost>& peer);
  QCoro::Task<PeerStart> abandonPeer(std::shared_ptr<PeerHost> peer);
  bool isCurrentPeer(const std::weak_ptr<PeerHost>& peer) const;

  struct CaptureRestart {
    bool overtaken = false;
    VoidResult result = succeeded();
  };
  // Replaces the running capture with a new engine on `peer`'s video source. A newer capture
  // request or a teardown that happens meanwhile wins; the overtaken engine is stopped here.
  QCoro::Task<CaptureRestart> restartCapture(std::shared_ptr<PeerHost> peer, uint32_t displayId);

  QCoro::Task<> handlePeerMessage(tolvek::SignalMessage message);
  QCoro::Task<> teardownPeer();
  // Clears the per-peer bookkeeping whenever the peer changes.
  void resetPeerExtras();
  static QCoro::Task<> release(std::shared_ptr<ScreenCapture> capture, std::shared_ptr<PeerHost> peer);
  // Drops what a peer that is being released still has queued in the input chain.
  void dropInputOf(uint64_t origin);

  QCoro::Task<> sendLocalIce(std::weak_ptr<PeerHost> from, LocalIceCandidate candidate);
  QCoro::Task<> routeInput(std::weak_ptr<PeerHost> from, std::string bytes);
  InputContext makeInputContext(uint64_t origin);

  void pushDisplaysList();
  QCoro::Task<> switchDisplay(uint32_t displayId);
  QCoro::Task<> refreshDisplays();
  void startReconfigWatcher();
  QCoro::Task<> displaysChanged();

  const HostEnvironment env_;
  const std::shared_ptr<ThreadMailbox> mailbox_;

  // Owned components.
  std::shared_ptr<IceServerProvider> turnFetcher_;
  std::unique_ptr<VirtualDisplayControl> virtualDisplay_;
  std::unique_ptr<ReconfigWatcher> reconfigWatcher_;
  std::unique_ptr<LanListener> localServer_;

  Status status_ = Status::idle;
  std::function<void(Status)> onStatus_;
  std::shared_ptr<InputRouting> inputRouter_;
  bool running_ = false;
  std::optional<std::stop_source> cloudTask_;
  // The secret the listener and the relay loop run with, and the stop that ends the drivers of
  // the LAN channels authenticated with it.
  std::string listeningSecret_;
  std::optional<std::stop_source> lanChannels_;

  struct WaitingViewer {
    std::weak_ptr<SignalChannel> channel;
    std::shared_ptr<bool> served;  // the driver's own flag, so the relay loop sees it was served
  };
  std::optional<WaitingViewer> waitingRelayViewer_;

  std::shared_ptr<SignalChannel> activeChannel_;
  std::shared_ptr<PeerHost> webrtc_;
  // Tags the current peer's input; never reused, unlike an address a freed peer leaves behind.
  uint64_t webrtcOrigin_ = 0;
  uint64_t lastInputOrigin_ = 0;
  std::shared_ptr<ScreenCapture> capture_;
  std::optional<tolvek::DisplayInfo> currentDisplay_;

  // Bumped by every capture request and teardown; an engine whose request is no longer the
  // latest is stopped instead of stored.
  uint64_t captureGeneration_ = 0;
  // The current peer has been offered successfully.
  bool peerStarted_ = false;
  // Local candidates gathered before the offer went out; sent right after it.
  bool offerSent_ = false;
  std::vector<LocalIceCandidate> pendingIce_;

  // Ends every wait at shutdown.
  std::stop_source lifetime_;
  bool shuttingDown_ = false;
  int liveTasks_ = 0;

  std::mutex drainMutex_;
  std::condition_variable drainChanged_;
  bool drained_ = false;

  std::mutex postMutex_;
  bool closed_ = false;
};

}  // namespace kestrune
