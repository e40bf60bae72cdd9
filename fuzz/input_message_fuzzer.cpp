#include "fuzz/fuzz_check.h"
#include "tolvek/protocol/input_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoded = tolvek::decodeInputMessage(fuzzing::asText(data, size));
  if (!decoded) return 0;
  auto again = tolvek::decodeInputMessage(tolvek::encodeInputMessage(*decoded));
  fuzzing::check(again.ok() && *again == *decoded, "input message round trip");
  return 0;
}
