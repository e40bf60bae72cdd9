#pragma once
// STUN/TURN server descriptions as the relay's TURN-credentials endpoint returns them, and the
// STUN-only fallback used when no credentials can be had.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvek/protocol/result.h"

namespace tolvek {

struct IceServer {
  std::vector<std::string> urls;
  std::optional<std::string> username;
  std::optional<std::string> credential;
  bool operator==(const IceServer&) const = default;
};

struct IceServersResponse {
  std::vector<IceServer> iceServers;
  std::optional<bool> stunOnly;
  bool operator==(const IceServersResponse&) const = default;
};

// "urls" always as an array; absent optionals are omitted.
std::string encodeIceServer(const IceServer& server);
// Accepts "urls" as an array of strings or as a single string.
Result<IceServer> decodeIceServer(std::string_view utf8);
std::string encodeIceServersResponse(const IceServersResponse& response);
Result<IceServersResponse> decodeIceServersResponse(std::string_view utf8);

namespace IceDefaults {
// One public STUN server, no credentials.
const std::vector<IceServer>& stunOnly();
}  // namespace IceDefaults

}  // namespace tolvek
