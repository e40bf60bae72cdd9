/*
 * Unit tests of PairingManager wired to a FakeKeychain, a swappable computer-name callback, and
 * legacy-file and revocation-note paths inside a temporary directory, so every keyring outcome can
 * be forced. The fixture's make() builds a manager on the current fake, and a second call on the
 * same fake plays the next start of the host. Tests check the payload, what reached the fake
 * (items, write and removal counts), whether the legacy file and revocation note exist, and the
 * exact pairing log lines, including that none carries a secret.
 */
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

// Checks only the shape of a generated secret: exactly 22 characters, each a letter, digit, '-' or
// '_'.
bool isGeneratedSecret(const std::string& s) {
  if (s.size() != 22) return false;
  for (char c : s) {
    // The cast keeps isalnum defined for bytes above 127, which would be negative as a plain char.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  }
  return true;
}

class PairingManagerTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // Managers hold a copy of this pointer, so a test that swaps in a new fake affects only managers
  // made after the swap.
  std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
  // make() captures this rather than the string, so a later change to computerName reaches every
  // later call of the callback.
  std::string computerName = "Ana's workstation";
  testsupport::LogCapture logs;

  // Both paths are handed to the manager directly, so these tests never depend on the XDG
  // variables.
  std::string legacyPath() const { return (dir.path() + "/Kestrune/pairing.json").toStdString(); }
  std::string revocationPath() const {
    return (dir.path() + "/state/Kestrune/pairing-revoked").toStdString();
  }
  bool revocationNoted() const { return QFile::exists(QString::fromStdString(revocationPath())); }
  bool legacyExists() const { return QFile::exists(QString::fromStdString(legacyPath())); }
  void writeLegacy(const std::string& text) {
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/Kestrune"));
    QFile file(QString::fromStdString(legacyPath()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), qint64(text.size()));
  }
  // Each call builds an independent manager on the current fake and the same paths; two calls in a
  // row model two starts sharing one keyring and one disk.
  std::unique_ptr<PairingManager> make() {
    return std::make_unique<PairingManager>(
        kBase, keychain, [this] { return computerName; }, legacyPath(), revocationPath());
  }
  // No captured line may carry the secret.
  void expectSecretNeverLogged(const std::string& secret) const {
    // Every captured line is scanned, not only pairing ones, so a secret leaking into any category
    // fails the test.
    for (const auto& line : logs.lines()) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
  }
};

// A usable stored secret wins outright: the legacy file is left in place, nothing is written and
// no pairing line is logged.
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
  // Each case resets the items, logs and legacy file. An empty keychain value, a version-2 file,
  // an empty secret, a missing u, a string version, non-JSON text and an empty file must all fall
  // through to generation.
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
    // Exactly one pairing line, the generation message, is allowed, so any migration or warning
    // line fails the case.
    EXPECT_EQ(logs.count("pairing"), 1);
    expectSecretNeverLogged(payload.s);
  }
}

TEST_F(PairingManagerTest, MigratesTheLegacySecretWithTheCurrentBaseAndNameThenDeletesTheFile) {
  keychain->items[kAccount] = "";  // an empty entry counts as missing
  // The extra key and the old n are ignored; the payload takes the manager's base and the current
  // computer name.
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
  // A second make() on the same fake plays the next start.
  EXPECT_EQ(make()->payload().s, "legacy-secret");
  EXPECT_EQ(logs.count("pairing"), 0);
}

TEST_F(PairingManagerTest, KeepsTheLegacyFileWhenTheKeychainRefusesTheMigratedSecret) {
  // With writes refused, the legacy secret still serves this run, but the file stays so a later
  // start can move it.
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
  // Clearing refuseWrites and making a new manager plays the retry: the same secret is stored and
  // only then is the file deleted.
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
  // keychainProblem carries the failure text of the refused write.
  EXPECT_EQ(manager->keychainProblem(), "no Secret Service");
  EXPECT_TRUE(logs.contains("pairing", kGenerated));
  EXPECT_TRUE(logs.contains("pairing", kInMemoryOnly));
  expectSecretNeverLogged(secret);
}

TEST_F(PairingManagerTest, EveryRegenerationStoresANewSecretAndReadsTheNameAfresh) {
  auto manager = make();
  int changes = 0;
  // payloadChanged must fire once per regenerate, and changes counts it.
  QObject::connect(manager.get(), &PairingManager::payloadChanged, [&] { ++changes; });
  const auto first = manager->payload().s;
  logs.clear();

  // Renaming before regenerate shows the name is read again at each regeneration rather than kept
  // from construction.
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
  // Only the two regeneration lines are logged; storing the new secrets adds none.
  EXPECT_EQ(logs.count("pairing"), 2);
  EXPECT_EQ(changes, 2);
  expectSecretNeverLogged(second.s);
  expectSecretNeverLogged(third.s);
}

// Only "no such item" means there is no pairing. Any other keyring error leaves the stored item
// alone (a write queued behind an unlock prompt would replace it later), keeps a pairing in
// memory for this run and reports the problem; the next start with a usable keyring finds the
// stored pairing again.
TEST_F(PairingManagerTest, OnlyAMissingItemMakesANewStoredSecret) {
  struct Case {
    const char* name;
    std::optional<std::string> readFailure;  // absent: the keyring answers "no such item"
    std::optional<std::string> legacyFile;
  };
  // A set readFailure makes every get fail with that text, as a keyring that cannot answer would.
  const Case cases[] = {
      {"no such item", std::nullopt, std::nullopt},
      {"locked", "the keyring is locked", std::nullopt},
      {"access denied", "Access denied", std::nullopt},
      {"no answer in time", "the keyring did not answer in time", std::nullopt},
      {"other error", "org.freedesktop.DBus.Error.NoReply", std::nullopt},
      {"locked, with a legacy file", "the keyring is locked",
       R"({"v":1,"u":"wss://old.example.test","s":"legacy-secret"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keychain = std::make_shared<FakeKeychain>();
    // An item exists only in the failure cases, so the test can show the failed read hid a real
    // item that the next start finds again.
    if (c.readFailure) keychain->items[kAccount] = "stored-secret";
    keychain->readFailure = c.readFailure;
    QFile::remove(QString::fromStdString(legacyPath()));
    if (c.legacyFile) writeLegacy(*c.legacyFile);
    logs.clear();

    auto manager = make();
    const std::string secret = manager->payload().s;
    expectSecretNeverLogged(secret);

    if (!c.readFailure) {
      EXPECT_TRUE(isGeneratedSecret(secret));
      EXPECT_EQ(keychain->items[kAccount], secret);
      EXPECT_TRUE(manager->isSecretStored());
      EXPECT_EQ(manager->keychainProblem(), "");
      continue;
    }
    EXPECT_NE(secret, "stored-secret");
    // With a legacy file this run uses the legacy secret; without one this line holds trivially
    // and the shape check below applies instead.
    EXPECT_EQ(secret, c.legacyFile ? "legacy-secret" : secret);
    EXPECT_TRUE(c.legacyFile || isGeneratedSecret(secret)) << secret;
    EXPECT_FALSE(manager->isSecretStored());
    EXPECT_EQ(manager->keychainProblem(), *c.readFailure);
    // No write and no removal: the manager must not touch an item it could not read.
    EXPECT_EQ(keychain->writes, 0) << "nothing may be queued for the keyring";
    EXPECT_EQ(keychain->removals, 0);
    EXPECT_EQ(legacyExists(), c.legacyFile.has_value()) << "the legacy file stays until it can be moved";
    EXPECT_TRUE(logs.contains("pairing", "pairing: could not read the keychain (" + *c.readFailure +
                                             "); this run uses a pairing kept in memory and leaves the "
                                             "keychain untouched"));

    keychain->readFailure.reset();
    // Clearing readFailure on the same fake plays a restart with the keyring reachable again.
    EXPECT_EQ(make()->payload().s, "stored-secret") << "the paired viewers work again after the restart";
  }
}

// The user regenerated to cut the old viewers off: whatever the keyring does, the old secret
// must not be the pairing of the next start.
TEST_F(PairingManagerTest, AFailedRegenerationNeverBringsTheOldSecretBack) {
  struct Case {
    const char* name;
    std::optional<std::string> removeFailure;
    bool lateWriteLands;  // the refused write of the new secret reaches the keyring later
  };
  const Case cases[] = {
      {"store refused, old item removed", std::nullopt, false},
      {"store and removal refused (locked)", "the keyring is locked", false},
      {"store and removal refused, the new secret lands later", "the keyring is locked", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    keychain = std::make_shared<FakeKeychain>();
    QFile::remove(QString::fromStdString(revocationPath()));
    // A first manager stores the secret that the regeneration below is meant to revoke.
    const std::string old = make()->payload().s;
    ASSERT_EQ(keychain->items[kAccount], old);

    keychain->refuseWrites = true;
    keychain->removeFailure = c.removeFailure;
    logs.clear();
    auto manager = make();
    manager->regenerate();
    const std::string revoked = manager->payload().s;
    EXPECT_NE(revoked, old);
    EXPECT_FALSE(manager->isSecretStored());
    EXPECT_EQ(manager->keychainProblem(), "no Secret Service");
    EXPECT_TRUE(logs.contains("pairing", kRegenerated));
    EXPECT_TRUE(logs.contains("pairing", kInMemoryOnly));
    // A note is written only when the old item could not be removed; in the first case the removal
    // succeeded, so no note is needed.
    EXPECT_EQ(revocationNoted(), c.removeFailure.has_value());
    manager.reset();

    // The next start, with a keyring that works again.
    keychain->refuseWrites = false;
    keychain->removeFailure.reset();
    // Plays the refused write of the new secret reaching the keyring after this run ended.
    if (c.lateWriteLands) keychain->items[kAccount] = revoked;
    const std::string next = make()->payload().s;
    EXPECT_NE(next, old);
    // Without a late write the next start must generate yet another secret; with one, the secret
    // made by regenerate is the newest stored value and stands.
    EXPECT_EQ(next == revoked, c.lateWriteLands) << "the newest secret stands once it is stored";
    EXPECT_EQ(keychain->items[kAccount], next);
    // In every case the next start deletes the note once it has acted on it.
    EXPECT_FALSE(revocationNoted());
    expectSecretNeverLogged(old);
  }
}

// A start whose read fails must not consume the note: it cannot see the old item, so both the note
// and the item remain.
TEST_F(PairingManagerTest, ARevocationNoteLeftWhileTheKeyringIsLockedStaysUntilItCanAct) {
  keychain->items[kAccount] = "stored-secret";
  auto manager = make();
  keychain->refuseWrites = true;
  keychain->removeFailure = "the keyring is locked";
  manager->regenerate();
  ASSERT_TRUE(revocationNoted());

  // Reads now fail too, so the next start can neither see the item nor act on the note.
  keychain->readFailure = "the keyring is locked";
  EXPECT_NE(make()->payload().s, "stored-secret");
  EXPECT_TRUE(revocationNoted()) << "a start that cannot read the keyring decides nothing";
  EXPECT_EQ(keychain->items[kAccount], "stored-secret");
}

// defaultLegacyFilePath uses XDG_DATA_HOME only when it is set, non-empty and absolute; otherwise
// it falls back to .local/share under the home folder.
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
  // Saved by hand so later tests in the process see XDG_DATA_HOME as it was, including when it was
  // unset.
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
