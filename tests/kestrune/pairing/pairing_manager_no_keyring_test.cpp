// The host's own wiring where no Secret Service can be reached (a headless machine without a
// keyring): the host warns and carries on with the secret in memory.
#include <gtest/gtest.h>

#include "core_app.h"
#include "kestrune/pairing/pairing_manager.h"
#include "legacy_file.h"
#include "support/log_capture.h"

using kestrune::PairingManager;

namespace {

class PairingManagerNoKeyringTest : public ::testing::Test {
 protected:
  // ensureCoreApplication runs once for the suite, before any manager reaches the keychain.
  static void SetUpTestSuite() { testsupport::ensureCoreApplication(); }
  testsupport::PrivateDataHome dataHome;
  testsupport::LogCapture logs;

  // Matches on a prefix and the warning level because the text in parentheses is the keyring's own
  // error, which varies by machine.
  bool warnedWithPrefix(const std::string& prefix) const {
    for (const auto& line : logs.lines()) {
      if (line.category == "pairing" && line.type == QtWarningMsg && line.text.starts_with(prefix))
        return true;
    }
    return false;
  }
};

TEST_F(PairingManagerNoKeyringTest, WarnsThatPairingWillNotSurviveARestartAndCarriesOn) {
  PairingManager manager("wss://relay.example.test");

  const auto first = manager.payload();
  EXPECT_EQ(first.s.size(), 22u);
  EXPECT_FALSE(manager.isSecretStored());
  EXPECT_FALSE(manager.keychainProblem().empty());
  EXPECT_TRUE(warnedWithPrefix("pairing: could not read the keychain ("));

  logs.clear();
  // After the failed read, regenerate still tries to store and warns again, this time about
  // storing.
  manager.regenerate();
  EXPECT_NE(manager.payload().s, first.s);
  EXPECT_TRUE(warnedWithPrefix("pairing: could not store the secret in the keychain ("));
}

// The legacy secret is still used for this run, but the file is kept because there was nowhere to
// move it.
TEST_F(PairingManagerNoKeyringTest, KeepsALegacyFileItCouldNotMove) {
  ASSERT_TRUE(dataHome.writeLegacy(R"({"v":1,"u":"wss://old.example.test","s":"legacy-secret"})"));

  PairingManager manager("wss://relay.example.test");

  EXPECT_EQ(manager.payload().s, "legacy-secret");
  EXPECT_TRUE(dataHome.legacyExists());
  EXPECT_FALSE(manager.isSecretStored());
}

}  // namespace
