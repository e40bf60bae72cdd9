#pragma once
// One viewer's WebRTC peer as the session drives it: video track plus the "input" data channel.
// It knows nothing of signaling; what it learns on its own leaves through the callbacks.
#include <QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/media/video_frame_sink.h"
#include "kestrune/session/void_result.h"
#include "tolvek/protocol/host_message.h"
#include "tolvek/protocol/ice_server.h"

namespace kestrune {

struct LocalIceCandidate {
  std::string candidate;              // the candidate's SDP text
  std::optional<std::string> sdpMid;  // media id of its m-line, when it has one
  int32_t sdpMLineIndex = 0;
  bool operator==(const LocalIceCandidate&) const = default;
};

class PeerHost {
 public:
  virtual ~PeerHost() = default;

  // The callbacks are set before createConnection() and may be invoked on any thread.
  virtual void setOnLocalIce(std::function<void(LocalIceCandidate)> callback) = 0;
  virtual void setOnChannelOpen(std::function<void()> callback) = 0;
  // The raw bytes of one data-channel message.
  virtual void setOnInputData(std::function<void(std::string)> callback) = 0;
  // Peer-connection state numbered 0 new, 1 connecting, 2 connected, 3 disconnected, 4 failed,
  // 5 closed.
  virtual void setOnConnectionState(std::function<void(int)> callback) = 0;

  // Where a capture engine pushes frames; survives close().
  virtual std::shared_ptr<VideoFrameSink> videoSource() const = 0;
  virtual VoidResult createConnection(std::vector<tolvek::IceServer> iceServers) = 0;
  // The offer's SDP text, already set as local description.
  virtual QCoro::Task<tolvek::Result<std::string>> createOffer() = 0;
  virtual QCoro::Task<VoidResult> setRemoteAnswer(std::string sdp) = 0;
  // Never fails; a rejected candidate is ignored.
  virtual QCoro::Task<> addRemoteIce(std::string candidate, std::optional<std::string> sdpMid,
                                     std::optional<int32_t> sdpMLineIndex) = 0;
  // Dropped silently unless the "input" channel is open.
  virtual void sendHostMessage(tolvek::HostMessage message) = 0;
  virtual void close() = 0;
};

}  // namespace kestrune
