#include "kestrune/pairing/keychain_secret_service.h"

#include "real_keyring.h"

using kestrune::KeychainSecretService;

namespace {

class KeychainSecretServiceTest : public testsupport::RealKeyringTest {
 protected:
  KeychainSecretService keychain;
  const std::string account = "orvane-keychain-test";
  void TearDown() override { clearWithSecretTool(account); }
};

TEST_F(KeychainSecretServiceTest, FilesItemsUnderTheServiceAndAccountForOtherClients) {
  EXPECT_EQ(kestrune::Keychain::serviceName(), "app.orvane.Orvane.account");
  ASSERT_TRUE(keychain.set("s3cret – ключ", account));
  EXPECT_EQ(lookup(account), "s3cret – ключ");
  EXPECT_EQ(keychain.get(account), "s3cret – ключ");
}

TEST_F(KeychainSecretServiceTest, AnAccountNeverWrittenYieldsNothing) {
  EXPECT_EQ(keychain.get("orvane-never-written"), std::nullopt);
}

TEST_F(KeychainSecretServiceTest, ASecondWriteUpdatesTheOneItem) {
  ASSERT_TRUE(keychain.set("a", account));
  ASSERT_TRUE(keychain.set("b", account));
  EXPECT_EQ(keychain.get(account), "b");
  EXPECT_EQ(itemCount(account), 1);
}

TEST_F(KeychainSecretServiceTest, WritingNothingOrRemovingDeletesTheItem) {
  ASSERT_TRUE(keychain.set("a", account));
  EXPECT_TRUE(keychain.set(std::nullopt, account));
  EXPECT_EQ(keychain.get(account), std::nullopt);
  EXPECT_EQ(itemCount(account), 0);

  ASSERT_TRUE(keychain.set("a", account));
  keychain.remove(account);
  EXPECT_EQ(itemCount(account), 0);
  keychain.remove(account);  // removing a missing item is harmless
  EXPECT_EQ(keychain.get(account), std::nullopt);
}

TEST_F(KeychainSecretServiceTest, AnEmptyValueIsStoredAsEmptyText) {
  ASSERT_TRUE(keychain.set("", account));
  EXPECT_EQ(keychain.get(account), "");
  EXPECT_EQ(itemCount(account), 1);
}

TEST_F(KeychainSecretServiceTest, ReadsItemsOfOtherClientsOnlyWhenTheyAreUtf8) {
  storeWithSecretTool(account, "written elsewhere ✓");
  EXPECT_EQ(keychain.get(account), "written elsewhere ✓");
  storeWithSecretTool(account, QByteArray("\xff\xfe\x80", 3));
  EXPECT_EQ(keychain.get(account), std::nullopt);
}

}  // namespace
