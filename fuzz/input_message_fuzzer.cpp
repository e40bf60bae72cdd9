/*
 * Any input message decoded from arbitrary bytes must encode and decode back equal.
 */
#include "fuzz/fuzz_check.h"
#include "tolvek/protocol/input_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::roundTrip(data, size, tolvek::decodeInputMessage, tolvek::encodeInputMessage,
                     "input message round trip");
  return 0;
}
