#pragma once
// Challenge-response proof of the pairing secret on a LAN connection: both sides show they hold
// the secret without sending it. Nonces and proofs travel and are compared as Base64 text.
#include <optional>
#include <string>
#include <string_view>

#include "tolvek/protocol/result.h"

namespace tolvek {
namespace LocalAuth {

// "chal" (host nonce), "resp" (viewer nonce and proof) or "ok" (host proof).
struct Frame {
  std::string t;
  std::optional<std::string> n;
  std::optional<std::string> p;
  bool operator==(const Frame&) const = default;
};

// Writes "t", "n", "p", leaving absent keys out.
std::string encodeFrame(const Frame& frame);
Result<Frame> decodeFrame(std::string_view utf8);

inline constexpr std::string_view viewerLabel = "qap-xaure-i3-smmajm";
inline constexpr std::string_view hostLabel = "amh-hdbkr-s7-vdwl";

// 16 secure random bytes as padded Base64 (24 characters). Aborts if the random source fails.
std::string randomNonce();
// Base64 of HMAC-SHA-256(key = secret, message = label|hostNonce|viewerNonce): 44 characters.
std::string proof(std::string_view secret, std::string_view label, std::string_view hostNonce,
                  std::string_view viewerNonce);
// Byte comparison whose time does not depend on where the inputs differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace LocalAuth
}  // namespace tolvek
