#include "fuzz/fuzz_check.h"
#include "tolvek/protocol/host_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoded = tolvek::decodeHostMessage(fuzzing::asText(data, size));
  if (!decoded) return 0;
  auto again = tolvek::decodeHostMessage(tolvek::encodeHostMessage(*decoded));
  fuzzing::check(again.ok() && *again == *decoded, "host message round trip");
  return 0;
}
