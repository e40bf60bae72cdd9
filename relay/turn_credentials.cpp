/*
 * Builds the ICE server list handed to a client: a STUN entry with no credentials when STUN URLs
 * are set, then a TURN entry whose password is derived from its user name and the shared secret.
 */
#include "relay/turn_credentials.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace relay {

tolvek::IceServersResponse TurnCredentials::issue(const TurnSettings& settings, std::string_view user,
                                                  int64_t nowUnixSeconds) {
  tolvek::IceServersResponse response;
  if (!settings.stunUrls.empty()) response.iceServers.push_back({settings.stunUrls, {}, {}});
  // The expiry goes inside the signed name; for example, now 1000, ttl 3600 and user "u1" give
  // "4600:u1".
  const std::string username =
      std::to_string(nowUnixSeconds + settings.ttl.count()) + ":" + std::string(user);
  response.iceServers.push_back({settings.turnUrls, username, password(settings.sharedSecret, username)});
  return response;
}

std::string TurnCredentials::password(std::string_view sharedSecret, std::string_view username) {
  const QByteArray mac = QMessageAuthenticationCode::hash(
      QByteArray(username.data(), qsizetype(username.size())),
      QByteArray(sharedSecret.data(), qsizetype(sharedSecret.size())), QCryptographicHash::Sha1);
  return mac.toBase64().toStdString();
}

}  // namespace relay
