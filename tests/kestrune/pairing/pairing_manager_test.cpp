#include "kestrune/pairing/pairing_manager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "fake_keychain.h"
#include "support/log_capture.h"

using kestrune::PairingManager;
using testsupport::FakeKeychain;

namespace {

constexpr const char* kBase = "wss://relay.example.test";
constexpr const char* kAccount = "pairingSecret";
constexpr const char* kGenerated = "pairing: generated new credentials";
constexpr const char* kMigrated = "pairing: migrated secret from legacy file to Keychain";
constexpr const char* kRegenerated = "pairing: regenerated";
constexpr const char* kInMemoryOnly =
    "pairing: could not store the secret in the keychain (no Secret Service); "
    "it is kept in memory only and pairing will not survive a restart";

bool isGeneratedSecret(const std::string& s) {
  if (s.size() != 22) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

class PairingManagerTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
  std::string computerName = "Ana's workstation";
  testsupport::LogCapture logs;

  std::string legacyPath() const { return (dir.path() + "/Kestrune/pairing.json").toStdString(); }
  bool legacyExists() const { return QFile::exists(QString::fromStdString(legacyPath())); }
  void writeLegacy(const std::string& text) {
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/Kestrune"));
    QFile file(QString::fromStdString(legacyPath()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), qint64(text.size()));
  }
  std::unique_ptr<PairingManager> make() {
    return std::make_unique<PairingManager>(
        kBase, keychain, [this] { return computerName; }, legacyPath());
  }
  // No captured line may carry the secret.
  void expectSecretNeverLogged(const std::string& secret) const {
    for (const auto& line : logs.lines()) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
  }
};

TEST_F(PairingManagerTest, UsesTheStoredSecretWithoutLoggingOrTouchingTheLegacyFile) {
  keychain->items[kAccount] = "stored-secret";
  writeLegacy(R"({"v":1,"u":"wss://old.example.test","s":"legacy-secret"})");

  auto manager = make();

  const auto payload = manager->payload();
  EXPECT_EQ(payload, tolvek::PairingPayload(kBase, "stored-secret", "Ana's workstation"));
  EXPECT_EQ(payload.v, 1);
  EXPECT_TRUE(manager->isSecretStored());
  EXPECT_EQ(logs.count("pairing"), 0);
  EXPECT_TRUE(legacyExists());
  EXPECT_EQ(keychain->writes, 0);
}

// Every start state without a usable stored secret or legacy file ends in a fresh secret, stored
// in the keychain, with the legacy file gone.
TEST_F(PairingManagerTest, GeneratesAStoredSecretWhenNothingUsableExists) {
  struct Case {
    const char* name;
    std::optional<std::string> keychainValue;
    std::optional<std::string> legacyFile;
  };
  const Case cases[] = {
      {"nothing at all", std::nullopt, std::nullopt},
      {"empty keychain entry", "", std::nullopt},
      {"legacy file of version 2", std::nullopt, R"({"v":2,"u":"wss://old.example.test","s":"v2-secret"})"},
      {"legacy file with empty secret", "", R"({"v":1,"u":"wss://old.example.test","s":""})"},
      {"legacy file without u", std::nullopt, R"({"v":1,"s":"orphan-secret"})"},
      {"legacy file with string version", std::nullopt, R"({"v":"1","u":"wss://old.example.test","s":"x"})"},
      {"legacy file not JSON", std::nullopt, "not json at all"},
      {"empty legacy file", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keychain->items.clear();
    logs.clear();
    if (c.keychainValue) keychain->items[kAccount] = *c.keychainValue;
    QFile::remove(QString::fromStdString(legacyPath()));
    if (c.legacyFile) writeLegacy(*c.legacyFile);

    auto manager = make();

    const auto payload = manager->payload();
    EXPECT_TRUE(isGeneratedSecret(payload.s)) << payload.s;
    EXPECT_EQ(keychain->items[kAccount], payload.s);
    EXPECT_EQ(payload.u, kBase);
    EXPECT_EQ(payload.n, computerName);
    EXPECT_TRUE(manager->isSecretStored());
    EXPECT_FALSE(legacyExists());
    EXPECT_TRUE(logs.contains("pairing", kGenerated));
    EXPECT_EQ(logs.count("pairing"), 1);
    expectSecretNeverLogged(payload.s);
  }
}

TEST_F(PairingManagerTest, MigratesTheLegacySecretWithTheCurrentBaseAndNameThenDeletesTheFile) {
  keychain->items[kAccount] = "";  // an empty entry counts as missing
  writeLegacy(R"({"v":1,"u":"wss://old.example.test","s":"legacy-secret","n":"Old name","extra":true})");

  auto manager = make();

  EXPECT_EQ(manager->payload(), tolvek::PairingPayload(kBase, "legacy-secret", "Ana's workstation"));
  EXPECT_EQ(keychain->items[kAccount], "legacy-secret");
  EXPECT_FALSE(legacyExists());
  EXPECT_TRUE(manager->isSecretStored());
  EXPECT_TRUE(logs.contains("pairing", kMigrated));
  EXPECT_EQ(logs.count("pairing"), 1);
  expectSecretNeverLogged("legacy-secret");

  // The next start finds the migrated secret in the keychain.
  logs.clear();
  EXPECT_EQ(make()->payload().s, "legacy-secret");
  EXPECT_EQ(logs.count("pairing"), 0);
}

TEST_F(PairingManagerTest, KeepsTheLegacyFileWhenTheKeychainRefusesTheMigratedSecret) {
  keychain->refuseWrites = true;
  writeLegacy(R"({"v":1,"u":"wss://old.example.test","s":"legacy-secret"})");

  auto manager = make();

  EXPECT_EQ(manager->payload().s, "legacy-secret");
  EXPECT_FALSE(manager->isSecretStored());
  EXPECT_TRUE(legacyExists());
  EXPECT_FALSE(logs.contains("pairing", kMigrated));
  EXPECT_EQ(
      logs.count("pairing", "pairing: could not move the legacy secret to the keychain (no Secret Service)"),
      1);
  expectSecretNeverLogged("legacy-secret");

  // Once the keychain works again the same secret is carried over.
  keychain->refuseWrites = false;
  EXPECT_EQ(make()->payload().s, "legacy-secret");
  EXPECT_EQ(keychain->items[kAccount], "legacy-secret");
  EXPECT_FALSE(legacyExists());
}

TEST_F(PairingManagerTest, CarriesOnWithAnInMemorySecretAndWarnsWithoutAKeychain) {
  keychain->refuseWrites = true;

  auto manager = make();

  const auto secret = manager->payload().s;
  EXPECT_TRUE(isGeneratedSecret(secret));
  EXPECT_FALSE(manager->isSecretStored());
  EXPECT_TRUE(logs.contains("pairing", kGenerated));
  EXPECT_TRUE(logs.contains("pairing", kInMemoryOnly));
  expectSecretNeverLogged(secret);
}

TEST_F(PairingManagerTest, EveryRegenerationStoresANewSecretAndReadsTheNameAfresh) {
  auto manager = make();
  int changes = 0;
  QObject::connect(manager.get(), &PairingManager::payloadChanged, [&] { ++changes; });
  const auto first = manager->payload().s;
  logs.clear();

  computerName = "Renamed workstation";
  manager->regenerate();
  const auto second = manager->payload();
  manager->regenerate();
  const auto third = manager->payload();

  EXPECT_NE(first, second.s);
  EXPECT_NE(second.s, third.s);
  EXPECT_TRUE(isGeneratedSecret(third.s));
  EXPECT_EQ(second.n, "Renamed workstation");
  EXPECT_EQ(keychain->items[kAccount], third.s);
  EXPECT_EQ(logs.count("pairing", kRegenerated), 2);
  EXPECT_EQ(logs.count("pairing"), 2);
  EXPECT_EQ(changes, 2);
  expectSecretNeverLogged(second.s);
  expectSecretNeverLogged(third.s);
}

TEST_F(PairingManagerTest, ARegenerationTheKeychainRefusesDoesNotBringTheOldSecretBack) {
  auto manager = make();
  const auto old = manager->payload().s;
  keychain->refuseWrites = true;
  logs.clear();

  manager->regenerate();

  EXPECT_NE(manager->payload().s, old);
  EXPECT_FALSE(manager->isSecretStored());
  EXPECT_TRUE(logs.contains("pairing", kRegenerated));
  EXPECT_TRUE(logs.contains("pairing", kInMemoryOnly));
  // The revoked secret is gone from the keychain, so the next start cannot revive it.
  EXPECT_FALSE(keychain->items.contains(kAccount));
}

TEST(PairingManagerPathTest, LegacyFileFollowsXdgDataHome) {
  struct Case {
    std::optional<QByteArray> xdgDataHome;
    QString expected;
  };
  const QString home = QDir::homePath();
  const Case cases[] = {
      {QByteArray("/srv/data"), "/srv/data/Kestrune/pairing.json"},
      {std::nullopt, home + "/.local/share/Kestrune/pairing.json"},
      {QByteArray(""), home + "/.local/share/Kestrune/pairing.json"},
      {QByteArray("relative/data"), home + "/.local/share/Kestrune/pairing.json"},  // relative is invalid
  };
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
  for (const auto& c : cases) {
    if (c.xdgDataHome) {
      qputenv("XDG_DATA_HOME", *c.xdgDataHome);
    } else {
      qunsetenv("XDG_DATA_HOME");
    }
    EXPECT_EQ(QString::fromStdString(PairingManager::defaultLegacyFilePath()), c.expected);
  }
  if (wasSet) {
    qputenv("XDG_DATA_HOME", saved);
  } else {
    qunsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
