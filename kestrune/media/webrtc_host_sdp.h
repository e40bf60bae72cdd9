#pragma once
// The SDP edits webrtcbin leaves to us: the H.264 profile-level-id and the track id of our offer;
// and what an answer says about a header extension we offered.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Rewrites the profile-level-id of every H.264 payload to constrained baseline ("42e0") with
// `levelIdc` (or the level already written there when not given), adding the parameter where an
// H.264 fmtp line lacks it. Other text is unchanged.
std::string withConstrainedBaselineProfile(std::string_view sdp, std::optional<uint8_t> levelIdc);

// Sets the track id of every "msid:<streamId> <track>" (a=msid and a=ssrc lines) to `trackId`.
std::string withTrackId(std::string_view sdp, std::string_view streamId, std::string_view trackId);

// The id under which the first video section of an answer accepts the header extension `uri`
// for what we send ("a=extmap:<id>[/<direction>] <uri>"): nullopt when it is absent, has an id
// outside 1-14/16-255, or a direction other than "sendrecv" or "recvonly" (the answerer's view).
std::optional<unsigned> acceptedExtmapId(std::string_view sdp, std::string_view uri);

// The lowest H.264 level (as level_idc, 31 = 3.1) whose frame-size and macroblock-rate limits
// hold `width`x`height` at `fps`, never below 3.1 (the level every viewer offers); nullopt for
// an empty frame or one beyond level 5.2.
std::optional<uint8_t> levelIdcForFrame(int width, int height, int fps);

// Level byte of a six-hex-digit profile-level-id ("42c028" -> 0x28).
std::optional<uint8_t> levelOfProfileLevelId(std::string_view profileLevelId);

}  // namespace kestrune
