#pragma once
// An in-memory keychain for unit tests; `refuseWrites` plays a keyring that is missing or locked.
#include <map>
#include <string>

#include "kestrune/pairing/keychain.h"

namespace testsupport {

class FakeKeychain final : public kestrune::Keychain {
 public:
  std::map<std::string, std::string> items;
  bool refuseWrites = false;
  int writes = 0;

  std::optional<std::string> get(const std::string& account) override {
    auto it = items.find(account);
    if (it == items.end()) return std::nullopt;
    return it->second;
  }
  kestrune::KeychainWrite set(const std::optional<std::string>& value, const std::string& account) override {
    if (!value) {
      remove(account);
      return {};
    }
    ++writes;
    if (refuseWrites) return {false, "no Secret Service"};
    items[account] = *value;
    return {};
  }
  void remove(const std::string& account) override { items.erase(account); }
};

}  // namespace testsupport
