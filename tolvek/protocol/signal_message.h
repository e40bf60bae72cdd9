#pragma once
// Signaling messages exchanged by host and viewer while they set up a peer connection: presence
// notices, SDP offer/answer, trickled ICE candidates. One JSON object per WebSocket text message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tolvek/protocol/result.h"

namespace tolvek {

namespace signal {
struct Waiting {
  bool operator==(const Waiting&) const = default;
};
struct PeerJoined {
  std::string role;
  bool operator==(const PeerJoined&) const = default;
};
struct PeerLeft {
  std::string role;
  bool operator==(const PeerLeft&) const = default;
};
struct Offer {
  std::string sdp;
  bool operator==(const Offer&) const = default;
};
struct Answer {
  std::string sdp;
  bool operator==(const Answer&) const = default;
};
struct Ice {
  std::string candidate;
  std::optional<std::string> sdpMid;
  std::optional<int32_t> sdpMLineIndex;
  bool operator==(const Ice&) const = default;
};
struct Reset {
  bool operator==(const Reset&) const = default;
};
}  // namespace signal

using SignalMessage = std::variant<signal::Waiting, signal::PeerJoined, signal::PeerLeft, signal::Offer,
                                   signal::Answer, signal::Ice, signal::Reset>;

// Compact JSON, "type" first, slashes escaped; an Ice message always carries all four keys.
std::string encodeSignalMessage(const SignalMessage& message);
// Strict decode of one UTF-8 JSON object; never throws.
Result<SignalMessage> decodeSignalMessage(std::string_view utf8);

}  // namespace tolvek
