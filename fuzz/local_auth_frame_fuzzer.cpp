/*
 * Local auth frames decoded from arbitrary bytes must round-trip; when a frame carries both n and
 * p, the proof is computed from the received n and compared with p, as the host does.
 */
#include <string>

#include "fuzz/fuzz_check.h"
#include "tolvek/protocol/local_auth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto decoded = fuzzing::roundTrip(data, size, tolvek::LocalAuth::decodeFrame,
                                          tolvek::LocalAuth::encodeFrame, "frame round trip");
  if (!decoded) return 0;
  // The host feeds the received nonce and proof straight into these.
  if (decoded->n && decoded->p) {
    const std::string expected =
        tolvek::LocalAuth::proof("fuzz-secret", tolvek::LocalAuth::viewerLabel, "host-nonce", *decoded->n);
    // Whatever n holds, the proof must come out at 44 characters.
    fuzzing::check(expected.size() == 44, "proof length");
    (void)tolvek::LocalAuth::constantTimeEqual(*decoded->p, expected);
  }
  return 0;
}
