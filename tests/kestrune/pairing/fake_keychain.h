#pragma once
// An in-memory keychain for unit tests. `refuseWrites` plays a keyring that takes no new items;
// `readFailure` / `removeFailure` make every read / removal fail with that text, as a locked,
// denied or silent keyring does.
#include <map>
#include <string>

#include "kestrune/pairing/keychain.h"

namespace testsupport {

class FakeKeychain final : public kestrune::Keychain {
 public:
  std::map<std::string, std::string> items;
  bool refuseWrites = false;
  std::optional<std::string> readFailure;
  std::optional<std::string> removeFailure;
  int writes = 0;
  int removals = 0;

  kestrune::KeychainRead get(const std::string& account) override {
    if (readFailure) return kestrune::KeychainRead::failed(*readFailure);
    auto it = items.find(account);
    if (it == items.end()) return kestrune::KeychainRead::missing();
    return kestrune::KeychainRead::found(it->second);
  }
  kestrune::KeychainWrite set(const std::optional<std::string>& value, const std::string& account) override {
    if (!value) return remove(account);
    ++writes;
    if (refuseWrites) return {false, "no Secret Service"};
    items[account] = *value;
    return {};
  }
  kestrune::KeychainWrite remove(const std::string& account) override {
    ++removals;
    if (removeFailure) return {false, *removeFailure};
    items.erase(account);
    return {};
  }
};

}  // namespace testsupport
