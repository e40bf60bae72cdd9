/*
 * Turns ICE server entries into webrtcbin's string form. Each URL is split into a lowercased
 * scheme and the text after it. The first "stun" URL becomes stunServer, and every "turn"/"turns"
 * URL becomes a TURN URI carrying its entry's username and credential. Anything else goes to
 * skipped.
 */
#include "kestrune/media/webrtc_host_ice.h"

#include <cctype>
#include <string_view>

namespace kestrune {

namespace {

// RFC 3986 userinfo: unreserved characters stay, everything else (":", "@", "/", "+") is escaped.
std::string percentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Example: ':' is 0x3A, so c >> 4 picks '3' and c & 0xf picks 'A', giving "%3A".
      out += hex[c >> 4];
      out += hex[c & 0xf];
    }
  }
  return out;
}

// "host:port" with the scheme's default port added when none is given ("[v6]" kept as is).
std::string hostWithPort(std::string_view hostPort, const char* defaultPort) {
  size_t close = hostPort.rfind(']');
  size_t colon = hostPort.rfind(':');
  // A colon counts as a port separator only after the last ']': "[::1]" gets ":3478" appended,
  // while "[::1]:5000" stays as it is.
  bool hasPort = colon != std::string_view::npos && (close == std::string_view::npos || colon > close);
  if (hasPort) return std::string(hostPort);
  return std::string(hostPort) + ":" + defaultPort;
}

}  // namespace

WebRTCBinIceServers toWebRTCBinIceServers(const std::vector<tolvek::IceServer>& servers) {
  WebRTCBinIceServers out;
  for (const auto& server : servers) {
    for (const auto& url : server.urls) {
      std::string_view u = url;
      size_t colon = u.find(':');
      std::string scheme = colon == std::string_view::npos ? std::string() : std::string(u.substr(0, colon));
      for (auto& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string_view rest = colon == std::string_view::npos ? std::string_view() : u.substr(colon + 1);
      while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
      if (rest.empty()) {
        out.skipped.push_back(url);
        continue;
      }
      if (scheme == "stun" || scheme == "stuns") {
        // Only the first STUN URL is kept, and "stuns" is skipped in every case.
        if (out.stunServer || scheme == "stuns") {
          out.skipped.push_back(url);
          continue;
        }
        out.stunServer = "stun://" + hostWithPort(rest.substr(0, rest.find('?')), "3478");
      } else if (scheme == "turn" || scheme == "turns") {
        size_t query = rest.find('?');
        std::string_view hostPort = rest.substr(0, query);
        std::string_view params = query == std::string_view::npos ? std::string_view() : rest.substr(query);
        std::string uri = scheme + "://";
        // A missing username or credential becomes an empty field; the ':' and '@' are written
        // regardless.
        uri += percentEncode(server.username.value_or(""));
        uri += ':';
        uri += percentEncode(server.credential.value_or(""));
        uri += '@';
        uri += hostWithPort(hostPort, scheme == "turns" ? "5349" : "3478");
        // The query, '?' included, is appended verbatim.
        uri += params;
        out.turnServers.push_back(std::move(uri));
      } else {
        out.skipped.push_back(url);
      }
    }
  }
  return out;
}

}  // namespace kestrune
