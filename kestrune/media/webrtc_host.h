#pragma once
// One viewer's WebRTC peer on a webrtcbin pipeline: the screen as H.264 track "video" in stream
// "quillmar-rdp", and the "input" data channel. It knows nothing of signaling: operation results
// go back to the caller, everything else leaves through four callbacks.
//
// Threading: construct, call every method and destroy on one thread that runs a Qt event loop
// (the session thread); awaited results resume on that thread. The callbacks run on GStreamer
// threads until close() or the destructor returns: they must only hand work over (post, queue),
// never block on the owner thread and never call back into this object.
// videoSource()->pushFrame() may be called from any thread.
#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kestrune/media/webrtc_host_rate_control.h"
#include "tolvek/protocol/host_message.h"
#include "tolvek/protocol/ice_server.h"

namespace kestrune {

class AppsrcVideoSource;

// libraryError: webrtcbin rejected the operation; the description carries its message.
enum class HostError { peerConnectionFailed, noPeerConnection, libraryError };

struct HostFailure {
  HostError error;
  std::string description;  // for logs ("startPeer failed: ...")
};

template <class T>
class HostResult {
 public:
  // Empty until assigned (QCoro::waitFor needs a default value).
  HostResult() : state_(std::in_place_index<1>, HostFailure{HostError::libraryError, "no result"}) {}
  HostResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}          // NOLINT(implicit)
  HostResult(HostFailure failure) : state_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT(implicit)

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<0>(state_); }
  const HostFailure& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, HostFailure> state_;
};
// Success value of operations that return nothing. (Not std::monostate: QCoro 0.8 keeps a task's
// result in a variant whose std::monostate means "no result yet", so returning one never completes.)
struct HostOk {};
using HostStatus = HostResult<HostOk>;

// Numbered as WebRTC numbers peer-connection states (0 new ... 5 closed).
enum class PeerConnectionState : int {
  created = 0,
  connecting = 1,
  connected = 2,
  disconnected = 3,
  failed = 4,
  closed = 5,
};

struct IceCandidate {
  std::string candidate;              // "candidate:..." attribute text
  std::optional<std::string> sdpMid;  // mid of its m-line in the local description
  int32_t sdpMLineIndex = 0;
};

class WebRTCHost {
 public:
  WebRTCHost();
  // Closes the connection if close() was not called.
  ~WebRTCHost();
  WebRTCHost(const WebRTCHost&) = delete;
  WebRTCHost& operator=(const WebRTCHost&) = delete;

  // Makes one offer on a throwaway connection: the process's DTLS certificate (0.25-0.8 s of key
  // generation) and every plugin a connection loads (~60 ms) are then ready for the first viewer.
  // Call once at start-up, off the UI thread (it blocks); later calls return at once.
  static void warmUp();

  // The source the capture engine pushes frames into; survives close().
  std::shared_ptr<AppsrcVideoSource> videoSource() const;

  // Set before createConnection(); they stay set after close().
  void setOnLocalIce(std::function<void(IceCandidate)> callback);
  void setOnChannelOpen(std::function<void()> callback);
  void setOnInputData(std::function<void(std::string)> callback);  // raw message bytes
  void setOnConnectionState(std::function<void(PeerConnectionState)> callback);

  // Builds the pipeline, the video transceiver (H.264 constrained baseline first, video packets
  // asking the viewer to render at once: playout delay 0-0; NACK with RTX; transport-wide
  // congestion feedback, from which the bitrate and frame rate follow the path) and the "input"
  // channel. A second call shuts the previous pipeline down first.
  HostStatus createConnection(std::vector<tolvek::IceServer> iceServers);
  // The offer's SDP text, already set as local description.
  QCoro::Task<HostResult<std::string>> createOffer();
  QCoro::Task<HostStatus> setRemoteAnswer(std::string sdp);
  // Never fails: without a connection, or when webrtcbin rejects the candidate, nothing happens.
  QCoro::Task<> addRemoteIce(std::string candidate, std::optional<std::string> sdpMid,
                             std::optional<int32_t> sdpMLineIndex);
  // Dropped silently unless the "input" channel is open.
  void sendHostMessage(const tolvek::HostMessage& message);
  // Closes the channel, detaches the video source and stops the pipeline; every GStreamer thread
  // of this connection has ended when it returns.
  void close();

  bool hasConnection() const;
  // The RTP header extension id under which the video packets carry the playout-delay request;
  // nullopt without a connection or once the answer did not accept it.
  std::optional<unsigned> playoutDelayExtensionId() const;
  // The same for the transport-wide sequence number of the viewer's congestion feedback.
  std::optional<unsigned> transportCcExtensionId() const;
  // What the video did over the last report interval (target and sent bitrate, frame rate,
  // round trip, loss, retransmissions); nullopt without a connection.
  std::optional<StreamStats> streamStats() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace kestrune
