#pragma once
// The session's peer, played by the webrtcbin-based WebRTCHost.
#include <memory>

#include "kestrune/session/peer_host.h"

namespace kestrune {

class WebRTCHost;

class WebRTCPeerHost final : public PeerHost {
 public:
  // On the session thread (WebRTCHost is bound to the thread that makes it).
  WebRTCPeerHost();
  ~WebRTCPeerHost() override;

  void setOnLocalIce(std::function<void(LocalIceCandidate)> callback) override;
  void setOnChannelOpen(std::function<void()> callback) override;
  void setOnInputData(std::function<void(std::string)> callback) override;
  void setOnConnectionState(std::function<void(int)> callback) override;

  std::shared_ptr<VideoFrameSink> videoSource() const override;
  VoidResult createConnection(std::vector<tolvek::IceServer> iceServers) override;
  QCoro::Task<tolvek::Result<std::string>> createOffer() override;
  QCoro::Task<VoidResult> setRemoteAnswer(std::string sdp) override;
  QCoro::Task<> addRemoteIce(std::string candidate, std::optional<std::string> sdpMid,
                             std::optional<int32_t> sdpMLineIndex) override;
  void sendHostMessage(tolvek::HostMessage message) override;
  void close() override;

 private:
  // Shared with running coroutines, which may outlive this adapter.
  std::shared_ptr<WebRTCHost> host_;
};

}  // namespace kestrune
