#include "kestrune/pairing/keychain_secret_service.h"

#include <qt6keychain/keychain.h>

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

}  // namespace

KeychainSecretService::KeychainSecretService(std::chrono::milliseconds timeout) : timeout_(timeout) {}

std::optional<std::string> KeychainSecretService::get(const std::string& account) {
  auto* job = new QKeychain::ReadPasswordJob(qService());
  job->setKey(QString::fromStdString(account));
  JobOutcome outcome = runJob(job, timeout_);
  if (!outcome.finished || outcome.error != QKeychain::NoError || !isUtf8(outcome.data)) return std::nullopt;
  return outcome.data.toStdString();
}

KeychainWrite KeychainSecretService::set(const std::optional<std::string>& value,
                                         const std::string& account) {
  if (!value) {
    remove(account);
    return {};
  }
  auto* job = new QKeychain::WritePasswordJob(qService());
  job->setKey(QString::fromStdString(account));
  job->setTextData(QString::fromStdString(*value));
  JobOutcome outcome = runJob(job, timeout_);
  if (outcome.finished && outcome.error == QKeychain::NoError) return {};
  return {false, outcome.errorText.empty() ? std::string("unknown keyring error") : outcome.errorText};
}

void KeychainSecretService::remove(const std::string& account) {
  auto* job = new QKeychain::DeletePasswordJob(qService());
  job->setKey(QString::fromStdString(account));
  runJob(job, timeout_);
}

}  // namespace kestrune
