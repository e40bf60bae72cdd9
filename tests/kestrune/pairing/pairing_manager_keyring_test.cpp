// The pairing manager with the host's own wiring against a real gnome-keyring.
#include "kestrune/pairing/keychain_secret_service.h"
#include "kestrune/pairing/pairing_manager.h"
#include "legacy_file.h"
#include "real_keyring.h"
#include "support/log_capture.h"

using kestrune::PairingManager;

namespace {

// The account the manager's default wiring files its secret under; the tests read it back with
// lookup.
constexpr const char* kBase = "wss://relay.example.test";
constexpr const char* kAccount = "pairingSecret";

class PairingManagerKeyringTest : public testsupport::RealKeyringTest {
 protected:
  // dataHome is built before any manager, so PairingManager(kBase) resolves its legacy and
  // revocation paths inside the temporary folder.
  testsupport::PrivateDataHome dataHome;
  testsupport::LogCapture logs;

  // The base SetUp can skip or fail the test; clearing only after it passed leaves the keyring
  // alone when it is not usable.
  void SetUp() override {
    RealKeyringTest::SetUp();
    if (IsSkipped() || HasFailure()) return;
    clearWithSecretTool(kAccount);
  }
  void TearDown() override { clearWithSecretTool(kAccount); }
};

// An empty item counts as no pairing: the manager generates a 22-character secret into that same
// item, so the count stays at 1.
TEST_F(PairingManagerKeyringTest, AnEmptyKeychainEntryCountsAsMissing) {
  ASSERT_TRUE(kestrune::KeychainSecretService().set("", kAccount));
  ASSERT_EQ(itemCount(kAccount), 1);

  PairingManager manager(kBase);

  const auto secret = manager.payload().s;
  EXPECT_EQ(secret.size(), 22u);
  EXPECT_TRUE(manager.isSecretStored());
  EXPECT_EQ(lookup(kAccount).toStdString(), secret);
  EXPECT_EQ(itemCount(kAccount), 1);
  EXPECT_TRUE(logs.contains("pairing", "pairing: generated new credentials"));
}

TEST_F(PairingManagerKeyringTest, MigratesTheLegacyFileThenDeletesIt) {
  // The slashes in u are JSON-escaped. Migration keeps only s; u and n come from the current base
  // and computer name.
  ASSERT_TRUE(
      dataHome.writeLegacy(R"({"v":1,"u":"wss:\/\/old.example.test","s":"legacy-secret","n":"Old"})"));

  {
    PairingManager manager(kBase);
    EXPECT_EQ(manager.payload().s, "legacy-secret");
    EXPECT_EQ(manager.payload().u, kBase);
    EXPECT_NE(manager.payload().n, "Old");
    EXPECT_TRUE(logs.contains("pairing", "pairing: migrated secret from legacy file to Keychain"));
  }
  EXPECT_EQ(lookup(kAccount), "legacy-secret");
  EXPECT_FALSE(dataHome.legacyExists());

  // A restart reads the keychain and logs nothing.
  logs.clear();
  // A second manager on the migrated keychain plays a restart and must log no pairing line at all.
  PairingManager restarted(kBase);
  EXPECT_EQ(restarted.payload().s, "legacy-secret");
  EXPECT_EQ(logs.count("pairing"), 0);
}

TEST_F(PairingManagerKeyringTest, DoesNotMigrateALegacyFileOfVersionTwo) {
  // Version 2 is not migrated: its secret is ignored, a new one is stored and the file is still
  // deleted.
  ASSERT_TRUE(dataHome.writeLegacy(R"({"v":2,"u":"wss://old.example.test","s":"v2-secret"})"));

  PairingManager manager(kBase);

  const auto secret = manager.payload().s;
  EXPECT_NE(secret, "v2-secret");
  EXPECT_EQ(secret.size(), 22u);
  EXPECT_EQ(lookup(kAccount).toStdString(), secret);
  EXPECT_FALSE(dataHome.legacyExists());
  EXPECT_TRUE(logs.contains("pairing", "pairing: generated new credentials"));
}

TEST_F(PairingManagerKeyringTest, TwoRegenerationsStoreTwoDifferentSecrets) {
  PairingManager manager(kBase);
  const auto initial = manager.payload().s;

  manager.regenerate();
  const auto first = manager.payload().s;
  EXPECT_EQ(lookup(kAccount).toStdString(), first);
  manager.regenerate();
  const auto second = manager.payload().s;
  EXPECT_EQ(lookup(kAccount).toStdString(), second);

  EXPECT_NE(initial, first);
  EXPECT_NE(first, second);
  // Both regenerations replaced the one item, and a fresh manager afterwards reads back the second
  // secret.
  EXPECT_EQ(itemCount(kAccount), 1);
  EXPECT_EQ(logs.count("pairing", "pairing: regenerated"), 2);
  EXPECT_EQ(PairingManager(kBase).payload().s, second);
}

// At autostart the login keyring may still be locked: the stored pairing must survive that, and
// a regeneration made while it is locked must still revoke the old secret.
TEST_F(PairingManagerKeyringTest, ALockedKeyringNeitherLosesThePairingNorRevivesARevokedOne) {
  const std::string stored = PairingManager(kBase).payload().s;
  ASSERT_EQ(lookup(kAccount).toStdString(), stored);
  {
    testsupport::LockedLoginKeyring locked;
    ASSERT_TRUE(locked.isLocked());
    // A start while locked makes an in-memory secret and reports the lock; the check after
    // unlocking shows the stored item was not overwritten.
    PairingManager atLogin(kBase);
    EXPECT_NE(atLogin.payload().s, stored);
    EXPECT_FALSE(atLogin.isSecretStored());
    EXPECT_EQ(atLogin.keychainProblem(), "the keyring is locked");
    ASSERT_TRUE(locked.unlock());
  }
  EXPECT_EQ(lookup(kAccount).toStdString(), stored) << "nothing was written over the stored pairing";
  EXPECT_EQ(PairingManager(kBase).payload().s, stored);

  {
    // Regenerating while locked can neither replace nor remove the item, so the manager leaves a
    // revocation note in the state folder instead.
    testsupport::LockedLoginKeyring locked;
    PairingManager manager(kBase);
    manager.regenerate();
    EXPECT_FALSE(manager.isSecretStored());
    ASSERT_TRUE(locked.unlock());
  }
  EXPECT_EQ(lookup(kAccount).toStdString(), stored) << "the locked keyring kept its item";
  EXPECT_TRUE(dataHome.revocationNoted());
  // The next unlocked start sees the note, drops the stored secret, stores a new one and deletes
  // the note.
  const std::string next = PairingManager(kBase).payload().s;
  EXPECT_NE(next, stored) << "the revoked secret came back";
  EXPECT_EQ(lookup(kAccount).toStdString(), next);
  EXPECT_FALSE(dataHome.revocationNoted());
}

}  // namespace
