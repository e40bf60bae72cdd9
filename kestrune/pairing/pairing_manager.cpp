#include "kestrune/pairing/pairing_manager.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include "kestrune/pairing/computer_name.h"
#include "kestrune/pairing/keychain.h"
#include "kestrune/pairing/keychain_secret_service.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {

namespace {

void warnInMemoryOnly(const QLoggingCategory& log, const KeychainWrite& write) {
  qCWarning(log,
            "pairing: could not store the secret in the keychain (%s); it is kept in memory only and "
            "pairing will not survive a restart",
            write.failure.c_str());
}

}  // namespace

PairingManager::PairingManager(std::string signalingBaseURL, QObject* parent)
    : PairingManager(std::move(signalingBaseURL), std::make_shared<KeychainSecretService>(),
                     &ComputerName::current, defaultLegacyFilePath(), parent) {}

PairingManager::PairingManager(std::string signalingBaseURL, std::shared_ptr<Keychain> keychain,
                               std::function<std::string()> computerName, std::string legacyFilePath,
                               QObject* parent)
    : QObject(parent),
      log_(tolvek::TVKLog::logger("pairing")),
      signalingBaseURL_(std::move(signalingBaseURL)),
      legacyFilePath_(std::move(legacyFilePath)),
      keychain_(std::move(keychain)),
      computerName_(std::move(computerName)),
      payload_(signalingBaseURL_, std::string()) {
  load();
}

PairingManager::~PairingManager() = default;

std::string PairingManager::defaultLegacyFilePath() {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QDir::homePath() + QStringLiteral("/.local/share");
  return (base + QStringLiteral("/Kestrune/pairing.json")).toStdString();
}

tolvek::PairingPayload PairingManager::payload() const {
  std::lock_guard lock(mutex_);
  return payload_;
}

bool PairingManager::isSecretStored() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

void PairingManager::load() {
  if (auto secret = keychain_->get(secretAccount); secret && !secret->empty()) {
    setPayload(*secret, true);
    return;
  }

  if (auto secret = readLegacySecret()) {
    const KeychainWrite write = keychain_->set(*secret, secretAccount);
    if (write) {
      removeLegacyFile();
      qCInfo(log_, "pairing: migrated secret from legacy file to Keychain");
    } else {
      // Deleting the file now would lose the only stored copy of the secret.
      qCWarning(log_,
                "pairing: could not move the legacy secret to the keychain (%s); keeping the legacy file",
                write.failure.c_str());
    }
    setPayload(*secret, write.stored);
    return;
  }

  const std::string secret = tolvek::Pairing::generateSecret();
  const KeychainWrite write = keychain_->set(secret, secretAccount);
  removeLegacyFile();
  setPayload(secret, write.stored);
  qCInfo(log_, "pairing: generated new credentials");
  if (!write) warnInMemoryOnly(log_, write);
}

void PairingManager::regenerate() {
  const std::string secret = tolvek::Pairing::generateSecret();
  const KeychainWrite write = keychain_->set(secret, secretAccount);
  if (!write) {
    // The old secret must not come back at the next start: the user meant to revoke it.
    keychain_->remove(secretAccount);
  }
  setPayload(secret, write.stored);
  qCInfo(log_, "pairing: regenerated");
  if (!write) warnInMemoryOnly(log_, write);
  emit payloadChanged();
}

std::optional<std::string> PairingManager::readLegacySecret() const {
  QFile file(QString::fromStdString(legacyFilePath_));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray text = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  auto decoded = tolvek::PairingPayload::decodeJson(std::string_view(text.constData(), size_t(text.size())));
  if (!decoded || decoded->v != tolvek::Pairing::currentVersion || decoded->s.empty()) return std::nullopt;
  return decoded->s;
}

void PairingManager::removeLegacyFile() const {
  const QString path = QString::fromStdString(legacyFilePath_);
  if (QFile::exists(path)) QFile::remove(path);
}

void PairingManager::setPayload(const std::string& secret, bool stored) {
  tolvek::PairingPayload next(signalingBaseURL_, secret, computerName_());
  std::lock_guard lock(mutex_);
  payload_ = std::move(next);
  stored_ = stored;
}

}  // namespace kestrune
