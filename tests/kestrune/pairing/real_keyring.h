#pragma once
// Tests that write to a real keyring run only against the private gnome-keyring that
// scripts/test.sh starts (scripts/services/25-keyring.sh), never against the user's own.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <string>

#include "core_app.h"
#include "kestrune/pairing/keychain.h"

namespace testsupport {

class RealKeyringTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureCoreApplication(); }

  void SetUp() override {
    if (qgetenv("ORVANE_TEST_KEYRING") == "1") return;
    if (qEnvironmentVariableIsSet("ORVANE_TEST_RUN_DIR")) {
      FAIL() << "scripts/test.sh did not provide its private gnome-keyring";
    }
    GTEST_SKIP()
        << "needs the private gnome-keyring of scripts/test.sh (the user's own keyring is never used)";
  }

  // secret-tool is the independent reader: it sees what any other Secret Service client sees.
  static QString secretTool(const QStringList& args, const QByteArray& input = {}, int* exitCode = nullptr) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    tool.setProcessEnvironment(env);
    tool.start("secret-tool", args);
    tool.write(input);
    tool.closeWriteChannel();
    tool.waitForFinished(20000);
    if (exitCode) *exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return QString::fromUtf8(tool.readAllStandardOutput());
  }
  static QStringList itemAttributes(const std::string& account) {
    return {"server", QString::fromStdString(kestrune::Keychain::serviceName()), "user",
            QString::fromStdString(account)};
  }
  // The value another client reads for `account`; empty when there is no item.
  static QString lookup(const std::string& account) {
    return secretTool(QStringList{"lookup"} + itemAttributes(account));
  }
  // How many items of the host carry `account`.
  static int itemCount(const std::string& account) {
    const QString out = secretTool(QStringList{"search", "--all"} + itemAttributes(account));
    int n = 0;
    for (const auto& line : out.split('\n')) n += line.startsWith('[') ? 1 : 0;
    return n;
  }
  // An item as another client of the same schema would write it (QtKeychain looks for "type").
  static void storeWithSecretTool(const std::string& account, const QByteArray& value) {
    int code = -1;
    secretTool(QStringList{"store", "--label=orvane test"} + itemAttributes(account) +
                   QStringList{"type", "plaintext"},
               value, &code);
    ASSERT_EQ(code, 0);
  }
  static void clearWithSecretTool(const std::string& account) {
    secretTool(QStringList{"clear"} + itemAttributes(account));
  }
};

// Locks the private login collection, as a screen lock or a login without auto-unlock leaves it;
// unlocks it again with the test keyring's password at the latest when it goes out of scope.
class LockedLoginKeyring {
 public:
  LockedLoginKeyring() {
    QDBusMessage lock = serviceCall("org.freedesktop.Secret.Service", "Lock");
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kCollection)});
    QDBusConnection::sessionBus().call(lock);
  }
  ~LockedLoginKeyring() {
    if (isLocked()) unlock();
  }
  LockedLoginKeyring(const LockedLoginKeyring&) = delete;
  LockedLoginKeyring& operator=(const LockedLoginKeyring&) = delete;

  static bool isLocked() {
    QDBusMessage get = QDBusMessage::createMethodCall("org.freedesktop.secrets", kCollection,
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QString("org.freedesktop.Secret.Collection") << QString("Locked");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    return !reply.arguments().isEmpty() && reply.arguments().front().value<QDBusVariant>().variant().toBool();
  }

  // gnome-keyring's own unlock call, with the password in a "plain" session (no prompt).
  bool unlock() {
    QFile file(qEnvironmentVariable("ORVANE_TEST_KEYRING_PASSWORD_FILE"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray password = file.readAll().trimmed();
    QDBusMessage open = serviceCall("org.freedesktop.Secret.Service", "OpenSession");
    open << QString("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = QDBusConnection::sessionBus().call(open);
    if (opened.arguments().size() != 2) return false;
    const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
    QDBusArgument secret;
    secret.beginStructure();
    secret << session << QByteArray() << password << QString("text/plain");
    secret.endStructure();
    QDBusMessage unlock =
        serviceCall("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword");
    unlock << QVariant::fromValue(QDBusObjectPath(kCollection)) << QVariant::fromValue(secret);
    QDBusConnection::sessionBus().call(unlock);
    return !isLocked();
  }

 private:
  static constexpr const char* kCollection = "/org/freedesktop/secrets/collection/login";
  static QDBusMessage serviceCall(const char* interface, const char* method) {
    return QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets", interface,
                                          method);
  }
};

}  // namespace testsupport
