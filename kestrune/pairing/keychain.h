#pragma once
// Small secrets of the host (above all the pairing secret) kept in the user's keyring instead of
// files: one item per account, all under one service name. Reads that fail yield nothing.
#include <optional>
#include <string>

namespace kestrune {

// Outcome of a write. Callers may ignore it; the pairing manager uses it to warn that a secret
// lives in memory only. `failure` never contains the value.
struct KeychainWrite {
  bool stored = true;
  std::string failure;
  explicit operator bool() const { return stored; }
};

class Keychain {
 public:
  // "<application id>.account": the service every item of the host is filed under.
  static std::string serviceName();

  virtual ~Keychain() = default;

  // The stored text; nothing when the item is missing, not UTF-8 or the keyring is unreachable.
  virtual std::optional<std::string> get(const std::string& account) = 0;
  // Stores `value` (replacing an existing item), or removes the item when `value` is absent.
  virtual KeychainWrite set(const std::optional<std::string>& value, const std::string& account) = 0;
  // Deletes the item; a missing item or an unreachable keyring is ignored.
  virtual void remove(const std::string& account) = 0;
};

}  // namespace kestrune
