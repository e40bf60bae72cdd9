#pragma once
// Checks that a request's bearer secret belongs to the room it asks for. The relay keeps no
// secrets: a room is named by SHA-256("ktn1:" + secret), so the secret proves itself.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

struct BearerAuth {
  // Subprotocol a browser offers together with its secret (browsers cannot set Authorization
  // on a WebSocket opening): "Sec-WebSocket-Protocol: orvane-bearer, <secret>".
  static constexpr std::string_view subprotocol = "orvane-bearer";

  // The secret of exactly one "Authorization: Bearer <secret>" value; absent otherwise.
  static std::optional<std::string> fromAuthorization(const std::vector<std::string_view>& values);
  // The secret offered beside `subprotocol`; absent unless exactly one other token is offered.
  static std::optional<std::string> fromSubprotocols(const std::vector<std::string_view>& values);
  // True when `secret` derives `sessionId`; compares in constant time.
  static bool matches(std::string_view secret, std::string_view sessionId);
  // 32 lower-case hexadecimal characters.
  static bool isSessionId(std::string_view text);
};

}  // namespace relay
