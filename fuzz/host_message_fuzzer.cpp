/*
 * Every host message decoded from arbitrary bytes must encode and decode back unchanged.
 */
#include "fuzz/fuzz_check.h"
#include "tolvek/protocol/host_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::roundTrip(data, size, tolvek::decodeHostMessage, tolvek::encodeHostMessage,
                     "host message round trip");
  return 0;
}
