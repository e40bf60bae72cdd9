/*
 * Exercises KeychainSecretService against the real keyring provided by RealKeyringTest, and checks
 * each call against the fixture's own helpers lookup, itemCount and storeWithSecretTool. All tests
 * share one account, which TearDown clears. The cases cover the service name items are filed
 * under, updating in place, deleting by nullopt or remove, empty values, foreign items that are
 * not UTF-8, and a locked collection.
 */
#include "kestrune/pairing/keychain_secret_service.h"

#include "real_keyring.h"

using kestrune::KeychainSecretService;

namespace {

class KeychainSecretServiceTest : public testsupport::RealKeyringTest {
 protected:
  KeychainSecretService keychain;
  const std::string account = "orvane-keychain-test";
  // TearDown also runs after a failed assertion, so an item left by one test cannot make a later
  // test's missing case read as found.
  void TearDown() override { clearWithSecretTool(account); }
};

TEST_F(KeychainSecretServiceTest, FilesItemsUnderTheServiceAndAccountForOtherClients) {
  EXPECT_EQ(kestrune::Keychain::serviceName(), "app.orvane.Orvane.account");
  ASSERT_TRUE(keychain.set("s3cret – ключ", account));
  EXPECT_EQ(lookup(account), "s3cret – ключ");
  EXPECT_EQ(keychain.get(account).text(), "s3cret – ключ");
}

TEST_F(KeychainSecretServiceTest, AnAccountNeverWrittenYieldsNothing) {
  EXPECT_EQ(keychain.get("orvane-never-written").status, kestrune::KeychainRead::Status::missing);
}

TEST_F(KeychainSecretServiceTest, ASecondWriteUpdatesTheOneItem) {
  ASSERT_TRUE(keychain.set("a", account));
  ASSERT_TRUE(keychain.set("b", account));
  EXPECT_EQ(keychain.get(account).text(), "b");
  // A count of 1 shows the second set replaced the item rather than adding another under the same
  // account.
  EXPECT_EQ(itemCount(account), 1);
}

TEST_F(KeychainSecretServiceTest, WritingNothingOrRemovingDeletesTheItem) {
  ASSERT_TRUE(keychain.set("a", account));
  EXPECT_TRUE(keychain.set(std::nullopt, account));
  EXPECT_EQ(keychain.get(account).text(), std::nullopt);
  EXPECT_EQ(itemCount(account), 0);

  ASSERT_TRUE(keychain.set("a", account));
  EXPECT_TRUE(keychain.remove(account));
  EXPECT_EQ(itemCount(account), 0);
  EXPECT_TRUE(keychain.remove(account));  // removing a missing item is harmless
  EXPECT_EQ(keychain.get(account).text(), std::nullopt);
}

// An empty string is a value, not a deletion; only nullopt removes, so the item stays and reads
// back as empty text.
TEST_F(KeychainSecretServiceTest, AnEmptyValueIsStoredAsEmptyText) {
  ASSERT_TRUE(keychain.set("", account));
  EXPECT_EQ(keychain.get(account).text(), "");
  EXPECT_EQ(itemCount(account), 1);
}

TEST_F(KeychainSecretServiceTest, ReadsItemsOfOtherClientsOnlyWhenTheyAreUtf8) {
  storeWithSecretTool(account, "written elsewhere ✓");
  EXPECT_EQ(keychain.get(account).text(), "written elsewhere ✓");
  // Overwriting the same account with these bytes makes get give no text at all rather than a
  // mangled string.
  storeWithSecretTool(account, QByteArray("\xff\xfe\x80", 3));
  EXPECT_EQ(keychain.get(account).text(), std::nullopt);
}

// A locked collection whose unlock prompt cannot be shown answers a lookup like a missing item:
// the keychain must see through that, and must not report a removal that did not happen.
TEST_F(KeychainSecretServiceTest, ALockedKeyringIsAFailureNeverAMissingItem) {
  ASSERT_TRUE(keychain.set("kept", account));
  {
    testsupport::LockedLoginKeyring locked;
    ASSERT_TRUE(locked.isLocked());
    const kestrune::KeychainRead read = keychain.get(account);
    EXPECT_EQ(read.status, kestrune::KeychainRead::Status::failed);
    EXPECT_EQ(read.failure, "the keyring is locked");
    EXPECT_FALSE(keychain.set("other", account));
    const kestrune::KeychainWrite removal = keychain.remove(account);
    EXPECT_FALSE(removal);
    EXPECT_EQ(removal.failure, "the keyring is locked");
    // While locked, an account without an item still reads as missing; only the existing item
    // turns into a failure.
    EXPECT_EQ(keychain.get("orvane-never-written").status, kestrune::KeychainRead::Status::missing)
        << "an account with no item is still missing";
    // Unlocking before the scope ends leaves the keyring usable for the read below and for later
    // tests.
    ASSERT_TRUE(locked.unlock());
  }
  // The refused set and remove left the item as it was before the lock.
  EXPECT_EQ(keychain.get(account).text(), "kept");
}

}  // namespace
