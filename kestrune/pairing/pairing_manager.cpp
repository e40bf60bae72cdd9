/*
 * Keeps the host's pairing secret. At construction, load() reads the keychain, honours a
 * revocation note, migrates a legacy JSON file or generates a fresh secret; regenerate() replaces
 * the secret later. Every path ends in setPayload, which rebuilds the record with the current
 * computer name and notes under the mutex whether the secret is stored and, if not, why. The
 * revocation note names the one session id a late keychain write may validly leave behind, so a
 * secret that a regeneration failed to revoke is not reused at the next start.
 */
#include "kestrune/pairing/pairing_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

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
                     &ComputerName::current, defaultLegacyFilePath(), defaultRevocationFilePath(), parent) {}

PairingManager::PairingManager(std::string signalingBaseURL, std::shared_ptr<Keychain> keychain,
                               std::function<std::string()> computerName, std::string legacyFilePath,
                               std::string revocationFilePath, QObject* parent)
    : QObject(parent),
      log_(tolvek::TVKLog::logger("pairing")),
      signalingBaseURL_(std::move(signalingBaseURL)),
      legacyFilePath_(std::move(legacyFilePath)),
      revocationFilePath_(std::move(revocationFilePath)),
      keychain_(std::move(keychain)),
      computerName_(std::move(computerName)),
      payload_(signalingBaseURL_, std::string()) {
  // Runs before the constructor returns and blocks on the keychain, so the object never exposes
  // the placeholder record with an empty secret.
  load();
}

PairingManager::~PairingManager() = default;

std::string PairingManager::defaultLegacyFilePath() {
  // An unset or relative XDG_DATA_HOME is ignored: with home /home/u the result is
  // /home/u/.local/share/Kestrune/pairing.json.
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QDir::homePath() + QStringLiteral("/.local/share");
  return (base + QStringLiteral("/Kestrune/pairing.json")).toStdString();
}

std::string PairingManager::defaultRevocationFilePath() {
  QString base = qEnvironmentVariable("XDG_STATE_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base))
    base = QDir::homePath() + QStringLiteral("/.local/state");
  return (base + QStringLiteral("/Kestrune/pairing-revoked")).toStdString();
}

// Copied under the lock so another thread never sees a record half replaced by setPayload.
tolvek::PairingPayload PairingManager::payload() const {
  std::lock_guard lock(mutex_);
  return payload_;
}

bool PairingManager::isSecretStored() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

std::string PairingManager::keychainProblem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

void PairingManager::load() {
  const KeychainRead read = keychain_->get(secretAccount);
  if (read.status == KeychainRead::Status::failed) {
    // A locked or silent keyring may hold the pairing every viewer knows: write nothing over it
    // (a late write would land once it is unlocked) and make do with a pairing of this run.
    qCWarning(log_,
              "pairing: could not read the keychain (%s); this run uses a pairing kept in memory and "
              "leaves the keychain untouched",
              read.failure.c_str());
    // The legacy file may still hold the pairing viewers know; otherwise a fresh secret serves
    // this run only, and the read failure becomes keychainProblem().
    std::optional<std::string> secret = readLegacySecret();
    setPayload(secret ? *secret : tolvek::Pairing::generateSecret(), false, read.failure);
    return;
  }

  // Consulted only after the keychain answered; a failed read never gets this far.
  const std::optional<std::string> validSessionId = readRevocation();
  if (read.status == KeychainRead::Status::found && !read.value.empty()) {
    // The stored secret stands when no note exists, or when it is the new secret whose write
    // landed late; the note has then done its job and is removed.
    if (!validSessionId || tolvek::Pairing::deriveSessionId(read.value) == *validSessionId) {
      if (validSessionId) removeRevocation();
      setPayload(read.value, true);
      return;
    }
    // The user regenerated while the keychain could not take the new secret.
    qCInfo(log_, "pairing: the stored secret was revoked; replacing it");
  }

  if (auto secret = readLegacySecret()) {
    const KeychainWrite write = keychain_->set(*secret, secretAccount);
    // The note is cleared only once the keychain holds the migrated secret, otherwise a revoked
    // item there could still be reused at the next start.
    if (write) {
      removeLegacyFile();
      removeRevocation();
      qCInfo(log_, "pairing: migrated secret from legacy file to Keychain");
    } else {
      // Deleting the file now would lose the only stored copy of the secret.
      qCWarning(log_,
                "pairing: could not move the legacy secret to the keychain (%s); keeping the legacy file",
                write.failure.c_str());
    }
    // The legacy secret is used either way; stored only mirrors the write.
    setPayload(*secret, write.stored, write.failure);
    return;
  }

  const std::string secret = tolvek::Pairing::generateSecret();
  const KeychainWrite write = keychain_->set(secret, secretAccount);
  // Safe to delete here: readLegacySecret found nothing usable in it. The note stays when the
  // write fails, so a revoked item still in the keychain keeps being rejected.
  removeLegacyFile();
  if (write) removeRevocation();
  setPayload(secret, write.stored, write.failure);
  qCInfo(log_, "pairing: generated new credentials");
  if (!write) warnInMemoryOnly(log_, write);
}

void PairingManager::regenerate() {
  const std::string secret = tolvek::Pairing::generateSecret();
  const KeychainWrite write = keychain_->set(secret, secretAccount);
  // On success the note is obsolete. Otherwise the old item is removed, and only when that also
  // fails is the new secret's session id noted.
  if (write) {
    removeRevocation();
  } else if (!keychain_->remove(secretAccount)) {
    // The old secret must not come back at the next start: the user meant to revoke it. Only the
    // new one may stand, should its write still land.
    writeRevocation(tolvek::Pairing::deriveSessionId(secret));
  }
  // The new secret takes effect even when unstored, so viewers of the old record lose access at
  // once.
  setPayload(secret, write.stored, write.failure);
  qCInfo(log_, "pairing: regenerated");
  if (!write) warnInMemoryOnly(log_, write);
  emit payloadChanged();
}

// Unreadable files, a version other than the current one and an empty secret all count as no
// legacy secret.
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
  // A failed removal is ignored; the file will be tried again at the next start.
  if (QFile::exists(path)) QFile::remove(path);
}

std::optional<std::string> PairingManager::readRevocation() const {
  // An empty path disables notes entirely.
  if (revocationFilePath_.empty()) return std::nullopt;
  QFile file(QString::fromStdString(revocationFilePath_));
  // At most 256 bytes are read, and trimming drops the newline writeRevocation appends.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Whatever it holds, a note means "revoked": unreadable content matches no secret.
  return file.read(256).trimmed().toStdString();
}

void PairingManager::writeRevocation(const std::string& validSessionId) const {
  if (revocationFilePath_.empty()) return;
  const QString path = QString::fromStdString(revocationFilePath_);
  // The state directory may not exist yet on a first regeneration.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // QSaveFile replaces the note only on commit, so a failed write leaves no partial session id
  // behind.
  QSaveFile file(path);
  const QByteArray text = QByteArray::fromStdString(validSessionId) + '\n';
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
    qCWarning(log_, "pairing: could not note the revoked secret in %s; it may return at the next start",
              revocationFilePath_.c_str());
  }
}

void PairingManager::removeRevocation() const {
  // Removing a note that does not exist is harmless; the result is ignored.
  if (!revocationFilePath_.empty()) QFile::remove(QString::fromStdString(revocationFilePath_));
}

void PairingManager::setPayload(const std::string& secret, bool stored, std::string problem) {
  // The name is fetched before locking, so its file read never holds the mutex; each update picks
  // up a renamed machine.
  tolvek::PairingPayload next(signalingBaseURL_, secret, computerName_());
  std::lock_guard lock(mutex_);
  payload_ = std::move(next);
  stored_ = stored;
  problem_ = std::move(problem);
}

}  // namespace kestrune
