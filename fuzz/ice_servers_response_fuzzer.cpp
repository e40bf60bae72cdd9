#include "fuzz/fuzz_check.h"
#include "tolvek/protocol/ice_server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoded = tolvek::decodeIceServersResponse(fuzzing::asText(data, size));
  if (!decoded) return 0;
  auto again = tolvek::decodeIceServersResponse(tolvek::encodeIceServersResponse(*decoded));
  fuzzing::check(again.ok() && *again == *decoded, "ice servers round trip");
  return 0;
}
