/*
 * Implements the pieces of the LAN challenge-response: frames carried as JSON with keys "t", "n"
 * and "p", Base64 nonces from the secure random source, and the HMAC proof together with the
 * comparison used to check it. The proof message joins a label and both nonces with '|', so host
 * and viewer proofs over the same nonces differ only by label.
 */
#include "tolvek/protocol/local_auth.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include "tolvek/protocol/json_text.h"
#include "tolvek/protocol/secure_random.h"

namespace tolvek::LocalAuth {

using json_text::FieldReader;
using json_text::OrderedJson;

namespace {
QByteArray bytesOf(std::string_view text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

std::string encodeFrame(const Frame& frame) {
  OrderedJson out = OrderedJson::object();
  out["t"] = frame.t;
  // Absent nonce or proof keys are left out, not written as null.
  if (frame.n) out["n"] = *frame.n;
  if (frame.p) out["p"] = *frame.p;
  return json_text::dumpWire(out);
}

Result<Frame> decodeFrame(std::string_view utf8) {
  auto parsed = json_text::parseObject(utf8);
  if (!parsed) return Result<Frame>::failure(parsed.error());
  FieldReader fields(*parsed);
  Frame frame;
  frame.t = fields.requiredString("t");
  frame.n = fields.optionalString("n");
  // "n" and "p" are optional for every "t"; decoding does not check which frame type needs which
  // key.
  frame.p = fields.optionalString("p");
  if (!fields.ok()) return Result<Frame>::failure(fields.error());
  return frame;
}

std::string randomNonce() { return secureRandomBytes(16).toBase64().toStdString(); }

std::string proof(std::string_view secret, std::string_view label, std::string_view hostNonce,
                  std::string_view viewerNonce) {
  QByteArray message = bytesOf(label);
  message += '|';
  message += bytesOf(hostNonce);
  message += '|';
  message += bytesOf(viewerNonce);
  const QByteArray mac =
      QMessageAuthenticationCode::hash(message, bytesOf(secret), QCryptographicHash::Sha256);
  // The 32-byte digest becomes 44 Base64 characters, padding included.
  return mac.toBase64().toStdString();
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  // Only a length mismatch returns early; equal-length inputs are always scanned in full.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return diff == 0;
}

}  // namespace tolvek::LocalAuth
