/*
 * Builds and checks the pairing record and derives the values a session needs from it. sessionId
 * hashes the secret again on each call, and displayName, signalingURL and turnCredentialsURL are
 * all built from it. The record has two JSON forms: qrString gives sorted keys with plain slashes,
 * while encodeJson and decodeJson keep the key order v, u, s, n with escaped slashes. parse wraps
 * decodeJson and adds checks on the version, the secret and the URL.
 */
#include "tolvek/protocol/pairing.h"

#include <QCryptographicHash>
#include <QString>
#include <QUrl>

#include "tolvek/protocol/json_text.h"
#include "tolvek/protocol/secure_random.h"

namespace tolvek {

using json_text::FieldReader;
using json_text::Json;
using json_text::OrderedJson;

namespace Pairing {

const std::string_view defaultSignalingBaseURL = "wss://relay.orvane.app";

std::string generateSecret() {
  // 16 bytes give 22 URL-safe characters once the trailing "==" is omitted.
  return secureRandomBytes(16)
      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
      .toStdString();
}

std::string deriveSessionId(std::string_view secret) {
  QByteArray text(derivationPrefix.data(), static_cast<qsizetype>(derivationPrefix.size()));
  text.append(secret.data(), static_cast<qsizetype>(secret.size()));
  // The hex digest has 64 characters; keeping the first 32 keeps the first 16 digest bytes.
  return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(32).toLower().toStdString();
}

}  // namespace Pairing

namespace {

QUrl strictUrl(const std::string& text) { return QUrl(QString::fromStdString(text), QUrl::StrictMode); }

bool startsWithLower(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

// The composed text itself when it is a valid URL; it is not normalised.
std::optional<std::string> validUrl(std::string text) {
  // Strict parsing is used only to validate; the caller gets its own text back unchanged.
  if (!strictUrl(text).isValid()) return std::nullopt;
  return text;
}

}  // namespace

PairingPayload::PairingPayload(std::string signalingBaseURL, std::string secret,
                               std::optional<std::string> name)
    : v(Pairing::currentVersion), u(std::move(signalingBaseURL)), s(std::move(secret)), n(std::move(name)) {}

std::string PairingPayload::sessionId() const { return Pairing::deriveSessionId(s); }

std::string PairingPayload::displayName() const {
  if (n && !n->empty()) return *n;
  // An absent or empty name falls back to the first 6 characters of the session id, for example
  // "Mac (0a1b2c)".
  return "Mac (" + sessionId().substr(0, 6) + ")";
}

std::optional<std::string> PairingPayload::signalingURL(std::string_view role) const {
  // The role is appended as given, with no escaping; if the result does not parse as a valid URL,
  // no URL is returned.
  return validUrl(u + "/v1/rdp/" + sessionId() + "/ws?role=" + std::string(role));
}

std::optional<std::string> PairingPayload::turnCredentialsURL() const {
  std::string base = u;
  if (startsWithLower(base, "wss://")) {
    base.replace(0, 6, "https://");
  } else if (startsWithLower(base, "ws://")) {
    base.replace(0, 5, "http://");
  }
  return validUrl(base + "/v1/rdp/" + sessionId() + "/turn-credentials");
}

Result<std::string> PairingPayload::qrString() const {
  // nlohmann::json keeps object keys in a std::map, so they come out sorted by byte, which for
  // UTF-8 is code-point order.
  Json record = {{"v", v}, {"u", u}, {"s", s}};
  if (n) record["n"] = *n;
  try {
    // The default dump throws on invalid UTF-8 in a string; the exception is returned as a failure
    // instead.
    return record.dump();
  } catch (const Json::exception& e) {
    return Result<std::string>::failure(e.what());
  }
}

std::optional<PairingPayload> PairingPayload::parse(std::string_view text) {
  auto decoded = decodeJson(text);
  if (!decoded) return std::nullopt;
  // The version must match exactly, and an empty secret is refused even though decodeJson accepts
  // it.
  if (decoded->v != Pairing::currentVersion || decoded->s.empty()) return std::nullopt;
  const QUrl url = strictUrl(decoded->u);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("wss") && scheme != QLatin1String("ws")))
    return std::nullopt;
  if (url.host().isEmpty()) return std::nullopt;
  return std::move(*decoded);
}

std::string PairingPayload::encodeJson() const {
  OrderedJson out = OrderedJson::object();
  out["v"] = v;
  out["u"] = u;
  out["s"] = s;
  if (n) out["n"] = *n;
  return json_text::dumpWire(out);
}

Result<PairingPayload> PairingPayload::decodeJson(std::string_view utf8) {
  using R = Result<PairingPayload>;
  auto parsed = json_text::parseObject(utf8);
  if (!parsed) return R::failure(parsed.error());
  FieldReader fields(*parsed);
  const auto version = fields.requiredInt<int64_t>("v");
  PairingPayload payload(fields.requiredString("u"), fields.requiredString("s"), fields.optionalString("n"));
  if (!fields.ok()) return R::failure(fields.error());
  payload.v = version;
  return payload;
}

}  // namespace tolvek
