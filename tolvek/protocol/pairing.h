#pragma once
// The pairing record handed to a viewer once (as a QR code), and everything derived from it:
// session id, relay WebSocket URL, TURN-credentials URL and display name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tolvek/protocol/result.h"

namespace tolvek {

namespace Pairing {
inline constexpr int64_t currentVersion = 1;
inline constexpr std::string_view derivationPrefix = "ktn1:";
extern const std::string_view defaultSignalingBaseURL;

// 16 secure random bytes as unpadded Base64url (22 characters). Aborts if the random source fails.
std::string generateSecret();
// First 32 lower-case hex digits of SHA-256("ktn1:" + secret).
std::string deriveSessionId(std::string_view secret);
}  // namespace Pairing

struct PairingPayload {
  int64_t v;
  std::string u;                 // signaling base URL, ws or wss
  std::string s;                 // pairing secret
  std::optional<std::string> n;  // display name chosen at pairing time

  // Always sets v to Pairing::currentVersion.
  PairingPayload(std::string signalingBaseURL, std::string secret, std::optional<std::string> name = {});

  std::string sessionId() const;
  std::string displayName() const;
  // u + "/v1/rdp/<session id>/ws?role=<role>", when that is a valid URL.
  std::optional<std::string> signalingURL(std::string_view role) const;
  // u with ws->http / wss->https + "/v1/rdp/<session id>/turn-credentials", when valid.
  std::optional<std::string> turnCredentialsURL() const;

  // Compact JSON with keys sorted and slashes left plain: the text carried by the QR code.
  Result<std::string> qrString() const;
  // The viewer's side of the QR code: absent unless version, secret and ws/wss URL check out.
  static std::optional<PairingPayload> parse(std::string_view text);

  // Wire JSON: "v", "u", "s", then "n" when present; slashes escaped.
  std::string encodeJson() const;
  static Result<PairingPayload> decodeJson(std::string_view utf8);

  bool operator==(const PairingPayload&) const = default;
};

}  // namespace tolvek
