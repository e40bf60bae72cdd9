#pragma once
// A WebRTC viewer made of a real webrtcbin in the test process: answers the host's offer, sends
// on the host's "input" data channel and counts the video frames that arrive. It gathers on
// 127.0.0.1 only and the test passes it only the host's 127.0.0.1 candidates, so every packet
// stays on loopback. Thread-safe: webrtcbin calls back on its own threads.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace soak {

class WebRTCViewer {
 public:
  struct Candidate {
    std::string candidate;
    int mlineIndex = 0;
  };

  WebRTCViewer();
  ~WebRTCViewer();
  WebRTCViewer(const WebRTCViewer&) = delete;
  WebRTCViewer& operator=(const WebRTCViewer&) = delete;

  // The SDP answer to `offer`, or nothing (reason in `failure()`).
  std::optional<std::string> answer(const std::string& offer);
  // A candidate from the host; only loopback ones are used, the rest are ignored.
  void addRemoteCandidate(const std::string& candidate, int mlineIndex);
  // Local candidates gathered since the last call.
  std::vector<Candidate> takeLocalCandidates();

  bool channelOpen() const;
  // Sends one text message on "input"; false when the channel is not open.
  bool send(const std::string& text);
  // Bytes the data channel still holds (not yet handed to SCTP).
  uint64_t bufferedAmount() const;
  // Text messages the host sent on "input", in order.
  std::vector<std::string> hostMessages() const;
  // Complete video frames (RTP packets with the marker bit) received so far.
  uint64_t frames() const;
  bool connected() const;
  std::string failure() const;
  // Why the last refused send was refused.
  std::string lastSendError() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace soak
