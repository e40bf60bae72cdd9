/*
 * Any pairing code that parses must give a 32-character session id and a non-empty display name,
 * build its URLs without crashing, and come back equal from both its QR text and its JSON form.
 */
#include "fuzz/fuzz_check.h"
#include "tolvek/protocol/pairing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parsed = tolvek::PairingPayload::parse(fuzzing::asText(data, size));
  if (!parsed) return 0;
  // What the viewer derives from a scanned code.
  fuzzing::check(parsed->sessionId().size() == 32, "session id length");
  fuzzing::check(!parsed->displayName().empty(), "display name");
  (void)parsed->signalingURL("viewer");
  (void)parsed->turnCredentialsURL();

  const auto qr = parsed->qrString();
  fuzzing::check(qr.ok(), "qr text of an accepted record");
  const auto again = tolvek::PairingPayload::parse(*qr);
  fuzzing::check(again && *again == *parsed, "qr text round trip");
  const auto wire = tolvek::PairingPayload::decodeJson(parsed->encodeJson());
  fuzzing::check(wire.ok() && *wire == *parsed, "wire json round trip");
  return 0;
}
