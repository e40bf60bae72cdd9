#include "kestrune/pairing/keychain_secret_service.h"

#include <qt6keychain/keychain.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QStringDecoder>
#include <QTimer>

namespace kestrune {

namespace {

struct JobOutcome {
  bool finished = false;
  QKeychain::Error error = QKeychain::OtherError;
  std::string errorText;
  QByteArray data;
};

// QtKeychain only answers through signals; wait for this one job here. The job deletes itself
// when it finishes, also when it outlives the wait.
JobOutcome runJob(QKeychain::Job* job, std::chrono::milliseconds timeout) {
  JobOutcome outcome;
  QEventLoop loop;
  // The connection dies with `loop`, so a job that answers after the timeout touches nothing.
  QObject::connect(job, &QKeychain::Job::finished, &loop, [&outcome, &loop](QKeychain::Job* done) {
    outcome.finished = true;
    outcome.error = done->error();
    outcome.errorText = done->errorString().toStdString();
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) outcome.data = read->binaryData();
    loop.quit();
  });
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  job->start();
  if (!outcome.finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (!outcome.finished) outcome.errorText = "the keyring did not answer in time";
  return outcome;
}

QString qService() { return QString::fromStdString(Keychain::serviceName()); }

bool isUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  [[maybe_unused]] const QString text = decoder.decode(bytes);
  return !decoder.hasError();
}

// What the Secret Service itself holds for an account: items it can hand out, items behind a
// lock, or no answer (`failure`). A bus without the service (another backend) answers nothing.
struct ItemPresence {
  int unlocked = 0;
  int locked = 0;
  std::optional<std::string> failure;
};

ItemPresence searchItems(const std::string& account, std::chrono::milliseconds timeout) {
  using Attributes = QMap<QString, QString>;
  qDBusRegisterMetaType<Attributes>();
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
  // The attributes QtKeychain files its items under.
  call << QVariant::fromValue(Attributes{{QStringLiteral("server"), qService()},
                                         {QStringLiteral("user"), QString::fromStdString(account)}});
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, int(timeout.count()));
  ItemPresence presence;
  if (reply.type() == QDBusMessage::ErrorMessage) {
    const QString name = reply.errorName();
    if (name != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
        name != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
      presence.failure = "the Secret Service did not answer (" + reply.errorMessage().toStdString() + ")";
    }
    return presence;
  }
  const QList<QVariant> out = reply.arguments();
  if (out.size() != 2) {
    presence.failure = "the Secret Service gave an unexpected answer";
    return presence;
  }
  presence.unlocked = int(qdbus_cast<QList<QDBusObjectPath>>(out[0]).size());
  presence.locked = int(qdbus_cast<QList<QDBusObjectPath>>(out[1]).size());
  return presence;
}

constexpr const char* kLocked = "the keyring is locked";

}  // namespace

KeychainSecretService::KeychainSecretService(std::chrono::milliseconds timeout) : timeout_(timeout) {}

KeychainRead KeychainSecretService::get(const std::string& account) {
  auto* job = new QKeychain::ReadPasswordJob(qService());
  job->setKey(QString::fromStdString(account));
  JobOutcome outcome = runJob(job, timeout_);
  if (!outcome.finished) return KeychainRead::failed(outcome.errorText);
  if (outcome.error == QKeychain::NoError) {
    if (!isUtf8(outcome.data)) return KeychainRead::missing();
    return KeychainRead::found(outcome.data.toStdString());
  }
  if (outcome.error != QKeychain::EntryNotFound) {
    return KeychainRead::failed(outcome.errorText.empty() ? std::string("unknown keyring error")
                                                          : outcome.errorText);
  }
  // Also what a locked collection answers when its unlock prompt cannot be shown.
  const ItemPresence presence = searchItems(account, timeout_);
  if (presence.failure) return KeychainRead::failed(*presence.failure);
  if (presence.locked > 0) return KeychainRead::failed(kLocked);
  return KeychainRead::missing();
}

KeychainWrite KeychainSecretService::set(const std::optional<std::string>& value,
                                         const std::string& account) {
  if (!value) return remove(account);
  auto* job = new QKeychain::WritePasswordJob(qService());
  job->setKey(QString::fromStdString(account));
  job->setTextData(QString::fromStdString(*value));
  JobOutcome outcome = runJob(job, timeout_);
  if (outcome.finished && outcome.error == QKeychain::NoError) return {};
  return {false, outcome.errorText.empty() ? std::string("unknown keyring error") : outcome.errorText};
}

KeychainWrite KeychainSecretService::remove(const std::string& account) {
  auto* job = new QKeychain::DeletePasswordJob(qService());
  job->setKey(QString::fromStdString(account));
  JobOutcome outcome = runJob(job, timeout_);
  if (!outcome.finished) return {false, outcome.errorText};
  if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
    return {false, outcome.errorText.empty() ? std::string("unknown keyring error") : outcome.errorText};
  }
  // A locked collection reports a deletion it did not do; only an empty search proves it.
  const ItemPresence presence = searchItems(account, timeout_);
  if (presence.failure) return {false, *presence.failure};
  if (presence.locked > 0) return {false, kLocked};
  if (presence.unlocked > 0) return {false, "the item is still in the keyring"};
  return {};
}

}  // namespace kestrune
