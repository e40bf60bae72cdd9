#pragma once
// Time-limited TURN credentials in the REST form that coturn's use-auth-secret accepts: the user
// name is "<expiry unix time>:<user>" and the password is base64(HMAC-SHA1(secret, user name)).
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tolvek/protocol/ice_server.h"

namespace relay {

struct TurnSettings {
  std::vector<std::string> turnUrls;
  std::vector<std::string> stunUrls;
  std::string sharedSecret;  // coturn's static-auth-secret
  std::chrono::seconds ttl{3600};

  bool enabled() const { return !turnUrls.empty() && !sharedSecret.empty(); }
};

struct TurnCredentials {
  // The STUN servers (when configured) and then the TURN servers with fresh credentials.
  static tolvek::IceServersResponse issue(const TurnSettings& settings, std::string_view user,
                                          int64_t nowUnixSeconds);
  static std::string password(std::string_view sharedSecret, std::string_view username);
};

}  // namespace relay
