/*
 * Any ICE servers response decoded from arbitrary bytes must encode and decode back equal.
 */
#include "fuzz/fuzz_check.h"
#include "tolvek/protocol/ice_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::roundTrip(data, size, tolvek::decodeIceServersResponse, tolvek::encodeIceServersResponse,
                     "ice servers round trip");
  return 0;
}
