#pragma once
// The keychain on the freedesktop Secret Service (gnome-keyring, KWallet's bridge, ...) through
// QtKeychain: items go to the default (login) collection, attribute "server" = service name,
// "user" = account.
#include <chrono>

#include "kestrune/pairing/keychain.h"

namespace kestrune {

// Each call blocks its caller until the keyring answers, spinning a local event loop that leaves
// user input queued, so the main thread can call it at launch before the application's event
// loop runs. Call it only from the thread that first used it (normally the main thread) with a
// QCoreApplication in existence. A keyring that does not answer within `timeout` (for example
// one waiting on an unlock prompt nobody sees) counts as unreachable. A locked collection whose
// unlock prompt fails looks like a missing item to QtKeychain; such answers are checked with the
// Secret Service itself before they count as missing.
class KeychainSecretService final : public Keychain {
 public:
  explicit KeychainSecretService(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  KeychainRead get(const std::string& account) override;
  KeychainWrite set(const std::optional<std::string>& value, const std::string& account) override;
  KeychainWrite remove(const std::string& account) override;

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace kestrune
