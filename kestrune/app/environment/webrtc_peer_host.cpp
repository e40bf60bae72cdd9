/*
 * Adapts WebRTCHost to the session's PeerHost interface. Callbacks are wrapped to convert the
 * host's types, IceCandidate to LocalIceCandidate and PeerConnectionState to int, and HostStatus
 * or HostResult failures become VoidResult or Result failures that carry only their description.
 * The asynchronous calls run in free coroutines that each take a copy of host_, so a suspended
 * offer, answer or ICE step keeps the WebRTCHost alive after the adapter is gone.
 */
#include "kestrune/app/environment/webrtc_peer_host.h"

#include "kestrune/media/appsrc_video_source.h"
#include "kestrune/media/webrtc_host.h"

namespace kestrune {

WebRTCPeerHost::WebRTCPeerHost() : host_(std::make_shared<WebRTCHost>()) {}

WebRTCPeerHost::~WebRTCPeerHost() = default;

void WebRTCPeerHost::setOnLocalIce(std::function<void(LocalIceCandidate)> callback) {
  host_->setOnLocalIce([callback = std::move(callback)](IceCandidate c) {
    // The candidate text and mid are moved out of the by-value copy, and the line index is copied.
    callback(LocalIceCandidate{std::move(c.candidate), std::move(c.sdpMid), c.sdpMLineIndex});
  });
}

void WebRTCPeerHost::setOnChannelOpen(std::function<void()> callback) {
  host_->setOnChannelOpen(std::move(callback));
}

void WebRTCPeerHost::setOnInputData(std::function<void(std::string)> callback) {
  host_->setOnInputData(std::move(callback));
}

void WebRTCPeerHost::setOnConnectionState(std::function<void(int)> callback) {
  host_->setOnConnectionState(
      [callback = std::move(callback)](PeerConnectionState state) { callback(static_cast<int>(state)); });
}

std::shared_ptr<VideoFrameSink> WebRTCPeerHost::videoSource() const { return host_->videoSource(); }

VoidResult WebRTCPeerHost::createConnection(std::vector<tolvek::IceServer> iceServers) {
  // This step is synchronous, unlike the offer and answer steps, so its failure is returned
  // directly.
  const HostStatus status = host_->createConnection(std::move(iceServers));
  if (!status) return VoidResult::failure(status.failure().description);
  return succeeded();
}

namespace {

QCoro::Task<tolvek::Result<std::string>> offerFrom(std::shared_ptr<WebRTCHost> host) {
  const HostResult<std::string> offer = co_await host->createOffer();
  if (!offer) co_return tolvek::Result<std::string>::failure(offer.failure().description);
  co_return offer.value();
}

QCoro::Task<VoidResult> answerTo(std::shared_ptr<WebRTCHost> host, std::string sdp) {
  const HostStatus status = co_await host->setRemoteAnswer(std::move(sdp));
  if (!status) co_return VoidResult::failure(status.failure().description);
  co_return succeeded();
}

// Any result of addRemoteIce is discarded, so the caller cannot tell whether the candidate was
// added.
QCoro::Task<> remoteIceTo(std::shared_ptr<WebRTCHost> host, std::string candidate,
                          std::optional<std::string> sdpMid, std::optional<int32_t> sdpMLineIndex) {
  co_await host->addRemoteIce(std::move(candidate), std::move(sdpMid), sdpMLineIndex);
}

}  // namespace

QCoro::Task<tolvek::Result<std::string>> WebRTCPeerHost::createOffer() { return offerFrom(host_); }

QCoro::Task<VoidResult> WebRTCPeerHost::setRemoteAnswer(std::string sdp) {
  return answerTo(host_, std::move(sdp));
}

QCoro::Task<> WebRTCPeerHost::addRemoteIce(std::string candidate, std::optional<std::string> sdpMid,
                                           std::optional<int32_t> sdpMLineIndex) {
  return remoteIceTo(host_, std::move(candidate), std::move(sdpMid), sdpMLineIndex);
}

void WebRTCPeerHost::sendHostMessage(tolvek::HostMessage message) { host_->sendHostMessage(message); }

void WebRTCPeerHost::close() { host_->close(); }

}  // namespace kestrune
