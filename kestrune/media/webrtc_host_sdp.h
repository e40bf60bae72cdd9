#pragma once
// The one SDP edit webrtcbin leaves to us: the H.264 profile-level-id written into our offer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Rewrites the profile-level-id of every H.264 payload to constrained baseline ("42e0") with
// `levelIdc` (or the level already written there when not given), adding the parameter where an
// H.264 fmtp line lacks it. Other text is unchanged.
std::string withConstrainedBaselineProfile(std::string_view sdp, std::optional<uint8_t> levelIdc);

// Level byte of a six-hex-digit profile-level-id ("42c028" -> 0x28).
std::optional<uint8_t> levelOfProfileLevelId(std::string_view profileLevelId);

}  // namespace kestrune
