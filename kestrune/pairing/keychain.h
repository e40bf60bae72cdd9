#pragma once
// Small secrets of the host (above all the pairing secret) kept in the user's keyring instead of
// files: one item per account, all under one service name.
#include <optional>
#include <string>

namespace kestrune {

// Outcome of a read. Only `missing` means there is no item: a locked, denied or silent keyring
// is `failed`, and the item it may hold must not be written over. `failure` never contains the
// value.
struct KeychainRead {
  enum class Status { found, missing, failed };
  Status status = Status::missing;
  std::string value;
  std::string failure;

  static KeychainRead found(std::string value) { return {Status::found, std::move(value), {}}; }
  static KeychainRead missing() { return {}; }
  static KeychainRead failed(std::string why) { return {Status::failed, {}, std::move(why)}; }
  // The stored text, when there is one.
  std::optional<std::string> text() const {
    return status == Status::found ? std::optional<std::string>(value) : std::nullopt;
  }
};

// Outcome of a write or removal. Callers may ignore it; the pairing manager uses it to warn that
// a secret lives in memory only. `failure` never contains the value.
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

  // The stored text; `missing` only when the keyring says there is no such item. An item that
  // is not UTF-8 counts as missing (it is of no use and may be replaced).
  virtual KeychainRead get(const std::string& account) = 0;
  // Stores `value` (replacing an existing item), or removes the item when `value` is absent.
  virtual KeychainWrite set(const std::optional<std::string>& value, const std::string& account) = 0;
  // Deletes the item; succeeds when no item is left (also when there was none).
  virtual KeychainWrite remove(const std::string& account) = 0;
};

}  // namespace kestrune
