#pragma once
// The video codecs our encoder branch can send, and the order in which they are offered:
// H.264 constrained baseline first, because that is what every phone decodes in hardware.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrune {

struct CodecCapability {
  std::string name;  // "H264", "VP8", ...
  int payloadType = 96;
  int clockRate = 90000;
  std::vector<std::pair<std::string, std::string>> parameters;  // fmtp key/value pairs, in order

  std::optional<std::string> parameter(const std::string& key) const;
  bool operator==(const CodecCapability&) const = default;
};

// Stable reorder: H.264 entries first, those whose "profile-level-id" starts with "42e0" (exact,
// case-sensitive) ahead of the other H.264 entries, then everything else; nothing is dropped.
std::vector<CodecCapability> preferH264(const std::vector<CodecCapability>& capabilities);

// What the encoder branch of the pipeline can send.
const std::vector<CodecCapability>& senderVideoCapabilities();

}  // namespace kestrune
