#pragma once
// Owns the host's one pairing record: makes sure a secret exists from the first start on, keeps it
// in the keychain, carries an older installation's secret over from its file, and replaces the
// secret when the user asks for new pairing credentials.
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tolvek/protocol/pairing.h"

class QLoggingCategory;

namespace kestrune {

class Keychain;

// Construction and regenerate() talk to the keychain synchronously (see KeychainSecretService):
// create it and call regenerate() on the main thread. payload() may be read from any thread.
class PairingManager : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* secretAccount = "pairingSecret";

  // The host's wiring: the Secret Service keychain, this machine's name, the legacy file under
  // XDG_DATA_HOME and the revocation note under XDG_STATE_HOME. Loads, migrates or creates the
  // secret before returning.
  explicit PairingManager(std::string signalingBaseURL, QObject* parent = nullptr);
  // `revocationFilePath` empty: no revocation note is kept (a failed regeneration can then only
  // rely on removing the old item).
  PairingManager(std::string signalingBaseURL, std::shared_ptr<Keychain> keychain,
                 std::function<std::string()> computerName, std::string legacyFilePath,
                 std::string revocationFilePath = {}, QObject* parent = nullptr);
  ~PairingManager() override;

  // A copy of the current record; always version 1.
  tolvek::PairingPayload payload() const;
  // Replaces the secret. Every viewer paired with the old record loses access.
  void regenerate();
  // False while the current secret lives only in memory because the keychain refused it: the
  // pairing will then not survive a restart.
  bool isSecretStored() const;
  // Why the keychain could not be used in this run (empty when it could): a locked, denied or
  // silent keyring leaves the stored pairing alone and this run uses one of its own.
  std::string keychainProblem() const;

  const std::string& signalingBaseURL() const { return signalingBaseURL_; }
  const std::string& legacyFilePath() const { return legacyFilePath_; }
  // $XDG_DATA_HOME/Kestrune/pairing.json, or ~/.local/share/Kestrune/pairing.json.
  static std::string defaultLegacyFilePath();
  // $XDG_STATE_HOME/Kestrune/pairing-revoked, or ~/.local/state/Kestrune/pairing-revoked: written
  // when a regeneration could neither store the new secret nor remove the old one. It holds the
  // session id of the one secret the keychain may still validly hold (its write may land late).
  static std::string defaultRevocationFilePath();

 signals:
  // Emitted on the main thread after regenerate() replaced the record.
  void payloadChanged();

 private:
  void load();
  std::optional<std::string> readLegacySecret() const;
  void removeLegacyFile() const;
  std::optional<std::string> readRevocation() const;
  void writeRevocation(const std::string& validSessionId) const;
  void removeRevocation() const;
  void setPayload(const std::string& secret, bool stored, std::string problem = {});

  const QLoggingCategory& log_;
  const std::string signalingBaseURL_;
  const std::string legacyFilePath_;
  const std::string revocationFilePath_;
  std::shared_ptr<Keychain> keychain_;
  std::function<std::string()> computerName_;

  mutable std::mutex mutex_;  // payload_, stored_ and problem_ are read by the session's thread too
  tolvek::PairingPayload payload_;
  bool stored_ = false;
  std::string problem_;
};

}  // namespace kestrune
