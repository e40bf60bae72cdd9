/*
 * Pulls a bearer secret out of a request, either from one Authorization header or from the
 * WebSocket subprotocol list, and rejects any ambiguous form. The relay then checks the secret by
 * deriving a session id from it and comparing that with the room id the request names, in time
 * that does not depend on where the two differ. isSessionId checks the shape of a room id before
 * any of this.
 */
#include "relay/bearer_auth.h"

#include <algorithm>

#include "tolvek/protocol/pairing.h"

namespace relay {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Folds case by setting bit 0x20, which maps 'A'-'Z' onto 'a'-'z'; "Bearer" and "BEARER" both
// match "bearer".
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return (x | 0x20) == (y | 0x20); });
}

}  // namespace

std::optional<std::string> BearerAuth::fromAuthorization(const std::vector<std::string_view>& values) {
  // Zero or several Authorization headers give no secret, so the relay never has to choose between
  // two values.
  if (values.size() != 1) return std::nullopt;
  const std::string_view value = values.front();
  // The scheme ends at the first space; "Bearer  abc " yields "abc" after trimming, while "Bearer
  // a b" or "Bearer a,b" is refused.
  const size_t space = value.find(' ');
  if (space == std::string_view::npos || !equalsIgnoringCase(value.substr(0, space), "bearer"))
    return std::nullopt;
  const std::string_view secret = trim(value.substr(space + 1));
  if (secret.empty() || secret.find_first_of(" \t,") != std::string_view::npos) return std::nullopt;
  return std::string(secret);
}

std::optional<std::string> BearerAuth::fromSubprotocols(const std::vector<std::string_view>& values) {
  bool offered = false;
  std::optional<std::string> secret;
  int others = 0;
  // Tokens are split on commas across every header line; "orvane-bearer, abc" gives "abc", while a
  // second token besides the subprotocol makes others 2 and the result absent.
  for (std::string_view value : values) {
    while (!value.empty()) {
      const size_t comma = value.find(',');
      const std::string_view token = trim(value.substr(0, comma));
      // Without a comma the rest is consumed and the inner loop ends.
      value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
      if (token.empty()) continue;
      if (token == subprotocol) {
        offered = true;
      } else {
        ++others;
        secret = std::string(token);
      }
    }
  }
  if (!offered || others != 1) return std::nullopt;
  return secret;
}

bool BearerAuth::matches(std::string_view secret, std::string_view sessionId) {
  const std::string derived = tolvek::Pairing::deriveSessionId(secret);
  // Only the length can end the comparison early; every byte of equal-length ids is XORed and ORed
  // into diff before the single check.
  if (derived.size() != sessionId.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < derived.size(); ++i) diff |= static_cast<unsigned char>(derived[i] ^ sessionId[i]);
  return diff == 0;
}

bool BearerAuth::isSessionId(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace relay
