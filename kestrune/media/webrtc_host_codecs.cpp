/*
 * Describes the one H.264 stream the sender offers and reorders a peer's codec list so H.264 comes
 * first. preferH264 splits the input into H.264 entries and the rest, moves constrained-baseline
 * H.264 ahead within its group, then appends the rest, keeping input order everywhere else.
 */
#include "kestrune/media/webrtc_host_codecs.h"

#include <algorithm>
#include <cctype>

namespace kestrune {

// Linear scan over the pairs; when a key repeats, the first pair wins.
std::optional<std::string> CodecCapability::parameter(const std::string& key) const {
  for (const auto& [k, v] : parameters) {
    if (k == key) return v;
  }
  return std::nullopt;
}

namespace {

bool isH264(const CodecCapability& c) {
  std::string upper = c.name;
  // Upper-casing makes the name match ignore case, so "h264" counts as H.264 too.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  return upper == "H264";
}

bool isConstrainedBaseline(const CodecCapability& c) {
  const auto id = c.parameter("profile-level-id");
  return id && id->rfind("42e0", 0) == 0;
}

}  // namespace

std::vector<CodecCapability> preferH264(const std::vector<CodecCapability>& capabilities) {
  std::vector<CodecCapability> h264;
  std::vector<CodecCapability> rest;
  for (const auto& c : capabilities) (isH264(c) ? h264 : rest).push_back(c);
  // This ordering only separates constrained baseline from everything else, so stable_sort keeps
  // input order inside each of the two groups.
  std::stable_sort(h264.begin(), h264.end(), [](const CodecCapability& a, const CodecCapability& b) {
    return isConstrainedBaseline(a) && !isConstrainedBaseline(b);
  });
  h264.insert(h264.end(), rest.begin(), rest.end());
  return h264;
}

const std::vector<CodecCapability>& senderVideoCapabilities() {
  // x264 behind a constrained-baseline caps filter: one H.264 entry, non-interleaved packets.
  static const std::vector<CodecCapability> list{
      {"H264",
       96,
       90000,
       {{"packetization-mode", "1"}, {"level-asymmetry-allowed", "1"}, {"profile-level-id", "42e01f"}}},
  };
  return list;
}

}  // namespace kestrune
