// The text edits made to our SDP offer before it is sent (H.264 profile-level-id, track id): on
// any text they never crash, they leave every line but the H.264 fmtp lines as it was, and a
// second pass changes nothing.
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "kestrune/media/webrtc_host_sdp.h"

namespace {

// Line texts, split the way an SDP reader does ("\r\n" or "\n").
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return lines;
}

std::vector<std::string_view> withoutFmtp(std::string_view text) {
  std::vector<std::string_view> kept;
  for (std::string_view line : linesOf(text)) {
    if (line.substr(0, 7) != "a=fmtp:") kept.push_back(line);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte: no level (keep the offer's) or a level to write.
  const std::optional<uint8_t> level = data[0] == 0 ? std::nullopt : std::optional<uint8_t>(data[0]);
  const std::string_view sdp = fuzzing::asText(data + 1, size - 1);

  const std::string profiled = kestrune::withConstrainedBaselineProfile(sdp, level);
  fuzzing::check(withoutFmtp(profiled) == withoutFmtp(sdp), "only fmtp lines change");
  fuzzing::check(kestrune::withConstrainedBaselineProfile(profiled, level) == profiled,
                 "profile edit is stable");

  const std::string tracked = kestrune::withTrackId(sdp, "orvane", "video");
  fuzzing::check(linesOf(tracked).size() == linesOf(sdp).size(), "track edit keeps the line count");
  fuzzing::check(kestrune::withTrackId(tracked, "orvane", "video") == tracked, "track edit is stable");

  const std::string_view head = sdp.substr(0, 6);
  if (const auto idc = kestrune::levelOfProfileLevelId(head))
    fuzzing::check(head.size() == 6 && std::stoul(std::string(head), nullptr, 16) % 256 == *idc,
                   "level byte");
  return 0;
}
