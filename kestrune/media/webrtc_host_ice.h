#pragma once
// ICE server lists in the form webrtcbin takes them: one "stun://host:port" and any number of
// "turn(s)://user:pass@host:port?transport=..." URIs with the credentials percent-encoded.
#include <optional>
#include <string>
#include <vector>

#include "tolvek/protocol/ice_server.h"

namespace kestrune {

struct WebRTCBinIceServers {
  std::optional<std::string> stunServer;  // webrtcbin keeps only one
  std::vector<std::string> turnServers;
  std::vector<std::string> skipped;  // URLs webrtcbin cannot use (other schemes, extra STUN)
  bool operator==(const WebRTCBinIceServers&) const = default;
};

WebRTCBinIceServers toWebRTCBinIceServers(const std::vector<tolvek::IceServer>& servers);

}  // namespace kestrune
