/*
 * Rewrites and inspects SDP text line by line. splitLines keeps each line's own ending, so
 * untouched lines are written back byte for byte. withConstrainedBaselineProfile maps each media
 * section's H.264 payload types from its rtpmap lines. It then rewrites their fmtp lines and adds
 * one for payloads that had none. acceptedExtmapId reads one header extension's id from the first
 * video section, and withTrackId replaces the track part of msid attributes.
 */
#include "kestrune/media/webrtc_host_sdp.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <set>
#include <vector>

namespace kestrune {

namespace {

struct Line {
  std::string text;  // without the line break
  std::string eol;   // "\r\n", "\n" or "" for a last line without one
};

// Empty input gives no lines; text ending in a line break gives no empty final line, because the
// loop stops at the end.
std::vector<Line> splitLines(std::string_view sdp) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < sdp.size()) {
    size_t nl = sdp.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back({std::string(sdp.substr(pos)), ""});
      break;
    }
    // Only a '\r' directly before the '\n' belongs to the ending.
    size_t end = (nl > pos && sdp[nl - 1] == '\r') ? nl - 1 : nl;
    lines.push_back({std::string(sdp.substr(pos, end - pos)), std::string(sdp.substr(end, nl + 1 - end))});
    pos = nl + 1;
  }
  return lines;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// "a=rtpmap:96 H264/90000" -> payload type 96 when the encoding is H.264.
std::optional<std::string> h264PayloadOf(std::string_view line) {
  // Example: "a=rtpmap:96 H264/90000" yields "96"; the encoding name is compared without case and
  // the payload type is returned as text.
  if (!startsWith(line, "a=rtpmap:")) return std::nullopt;
  line.remove_prefix(9);
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view encoding = line.substr(space + 1);
  encoding = encoding.substr(0, encoding.find('/'));
  if (!equalsIgnoreCase(encoding, "H264")) return std::nullopt;
  return std::string(line.substr(0, space));
}

std::string hex2(uint8_t v) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02x", v);
  return buf;
}

std::string rewriteFmtp(const std::string& line, size_t paramsStart, std::optional<uint8_t> levelIdc) {
  std::string out = line.substr(0, paramsStart);
  std::string_view params = std::string_view(line).substr(paramsStart);
  bool found = false;
  bool first = true;
  std::set<std::string> keys;  // webrtcbin may repeat a parameter from the preferences and the caps
  // A trailing ';' ends in one more (empty) parameter, kept like any other text.
  bool more = !params.empty();
  while (more) {
    size_t semi = params.find(';');
    std::string_view param = params.substr(0, semi);
    more = semi != std::string_view::npos;
    params = more ? params.substr(semi + 1) : std::string_view();
    size_t lead = 0;
    while (lead < param.size() && param[lead] == ' ') ++lead;
    std::string_view trimmed = param.substr(lead);
    std::string key(trimmed.substr(0, trimmed.find('=')));
    // A parameter whose key appeared earlier on the line is dropped, so the first occurrence wins;
    // empty keys are never deduplicated.
    if (!key.empty() && !keys.insert(key).second) continue;
    if (!first) out += ';';
    first = false;
    if (startsWith(trimmed, "profile-level-id=")) {
      found = true;
      std::string_view value = trimmed.substr(17);
      // The level comes from levelIdc when given, else from the old value ("4d0028" keeps 0x28),
      // else 0x1f. The profile part becomes 42e0 in every case, and the parameter's leading spaces
      // are kept.
      std::optional<uint8_t> level = levelIdc ? levelIdc : levelOfProfileLevelId(value);
      out += std::string(param.substr(0, lead)) + "profile-level-id=42e0" + hex2(level.value_or(0x1f));
    } else {
      out += param;
    }
  }
  // An fmtp line without profile-level-id gets one appended.
  if (!found) {
    if (!first) out += ';';
    out += "profile-level-id=42e0" + hex2(levelIdc.value_or(0x1f));
  }
  return out;
}

}  // namespace

std::optional<uint8_t> levelIdcForFrame(int width, int height, int fps) {
  // Nonpositive sizes or rates give no level.
  if (width <= 0 || height <= 0 || fps <= 0) return std::nullopt;
  struct Limit {
    uint8_t idc;
    int64_t maxMacroblocksPerSecond;
    int64_t maxFrameMacroblocks;
  };
  // Table A-1 of H.264, from 3.1 up.
  static constexpr Limit kLimits[] = {{31, 108000, 3600},  {32, 216000, 5120},   {40, 245760, 8192},
                                      {42, 522240, 8704},  {50, 589824, 22080},  {51, 983040, 36864},
                                      {52, 2073600, 36864}};
  // Example: 1920x1080 at 30 is 120 x 68 = 8160 macroblocks. Levels 3.1 and 3.2 fail on frame
  // size, while 4.0 fits (8160 <= 8192, 244800 <= 245760), giving 40. At 60 frames/s, 489600
  // exceeds 4.0's rate and 42 is chosen.
  const int64_t columns = (width + 15) / 16;
  const int64_t rows = (height + 15) / 16;
  const int64_t frame = columns * rows;
  for (const Limit& l : kLimits) {
    // Neither side may exceed sqrt(8 * MaxFS) macroblocks.
    const int64_t side = 8 * l.maxFrameMacroblocks;
    if (frame <= l.maxFrameMacroblocks && frame * fps <= l.maxMacroblocksPerSecond && columns * columns <= side &&
        rows * rows <= side) {
      return l.idc;
    }
  }
  // Frames beyond every listed level get no level.
  return std::nullopt;
}

std::optional<uint8_t> levelOfProfileLevelId(std::string_view id) {
  // Exactly six hex digits are accepted; the last two are the level, so "42e01f" gives 0x1f.
  if (id.size() != 6) return std::nullopt;
  for (char c : id) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  unsigned value = 0;
  std::from_chars(id.data() + 4, id.data() + 6, value, 16);
  return static_cast<uint8_t>(value);
}

std::string withConstrainedBaselineProfile(std::string_view sdp, std::optional<uint8_t> levelIdc) {
  std::vector<Line> lines = splitLines(sdp);
  // Payload types are per media section.
  std::vector<std::set<std::string>> h264BySection;
  // Lines before the first m= line stay in section -1 and are neither scanned for payloads nor
  // rewritten.
  std::vector<int> sectionOfLine(lines.size(), -1);
  int section = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (startsWith(lines[i].text, "m=")) {
      ++section;
      h264BySection.emplace_back();
    }
    sectionOfLine[i] = section;
    if (section >= 0) {
      if (auto pt = h264PayloadOf(lines[i].text)) h264BySection[section].insert(*pt);
    }
  }
  std::vector<std::set<std::string>> withFmtp(h264BySection.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    int s = sectionOfLine[i];
    if (s < 0 || !startsWith(lines[i].text, "a=fmtp:")) continue;
    const std::string& t = lines[i].text;
    size_t space = t.find(' ');
    // The payload type is the text between "a=fmtp:" and the first space, or the whole remainder
    // when the line has no parameters.
    std::string pt = t.substr(7, space == std::string::npos ? std::string::npos : space - 7);
    if (!h264BySection[s].count(pt)) continue;
    withFmtp[s].insert(pt);
    // A bare "a=fmtp:96" gets a trailing space so parameters can follow; t aliases the line, so
    // t.size() - 1 is that new space.
    if (space == std::string::npos) {
      lines[i].text += " ";
      space = t.size() - 1;
    }
    lines[i].text = rewriteFmtp(lines[i].text, space + 1, levelIdc);
  }
  std::string out;
  out.reserve(sdp.size() + 64);
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i].text;
    out += lines[i].eol;
    // An H.264 payload without fmtp gets one right after its rtpmap line.
    int s = sectionOfLine[i];
    if (s < 0) continue;
    // Each H.264 rtpmap whose payload has no fmtp in its section is followed by a generated one;
    // after a last line without an ending, "\r\n" is added both before and after it.
    if (auto pt = h264PayloadOf(lines[i].text); pt && !withFmtp[s].count(*pt)) {
      if (lines[i].eol.empty()) out += "\r\n";
      out += "a=fmtp:" + *pt + " packetization-mode=1;level-asymmetry-allowed=1;profile-level-id=42e0" +
             hex2(levelIdc.value_or(0x1f));
      out += lines[i].eol.empty() ? "\r\n" : lines[i].eol;
    }
  }
  return out;
}

std::optional<unsigned> acceptedExtmapId(std::string_view sdp, std::string_view uri) {
  bool inVideo = false;
  // Only the first video section is searched: any m= line after it ends the scan.
  for (const Line& l : splitLines(sdp)) {
    std::string_view t = l.text;
    if (startsWith(t, "m=")) {
      if (inVideo) break;
      inVideo = startsWith(t, "m=video ");
      continue;
    }
    if (!inVideo || !startsWith(t, "a=extmap:")) continue;
    t.remove_prefix(9);
    const size_t space = t.find(' ');
    if (space == std::string_view::npos) continue;
    std::string_view mapping = t.substr(0, space);
    std::string_view rest = t.substr(space + 1);
    // The first extmap naming uri decides: an out-of-range id, or a direction other than sendrecv
    // or recvonly, gives nullopt without looking further.
    if (rest.substr(0, rest.find(' ')) != uri) continue;
    const size_t slash = mapping.find('/');
    // Example: "3/recvonly" splits into id text "3" and direction "recvonly"; a bare "3" has no
    // direction and is accepted.
    const std::string_view direction = slash == std::string_view::npos ? "" : mapping.substr(slash + 1);
    const std::string_view idText = mapping.substr(0, slash);
    unsigned id = 0;
    const auto [end, error] = std::from_chars(idText.data(), idText.data() + idText.size(), id);
    // RFC 8285: 1-14 (one-byte form) and 16-255 (two-byte); 15 is reserved.
    if (error != std::errc() || end != idText.data() + idText.size() || id == 0 || id == 15 || id > 255) {
      return std::nullopt;
    }
    if (!direction.empty() && direction != "sendrecv" && direction != "recvonly") return std::nullopt;
    return id;
  }
  return std::nullopt;
}

std::string withTrackId(std::string_view sdp, std::string_view streamId, std::string_view trackId) {
  // The trailing space makes the match cover the whole stream id.
  const std::string needle = "msid:" + std::string(streamId) + " ";
  std::string out;
  out.reserve(sdp.size());
  for (const Line& l : splitLines(sdp)) {
    size_t at = l.text.find(needle);
    if (at != std::string::npos && (startsWith(l.text, "a=msid:") || startsWith(l.text, "a=ssrc:"))) {
      // Everything after "msid:<stream> " on an a=msid or a=ssrc line is replaced by trackId;
      // other lines are copied unchanged.
      out += l.text.substr(0, at + needle.size());
      out += trackId;
    } else {
      out += l.text;
    }
    out += l.eol;
  }
  return out;
}

}  // namespace kestrune
