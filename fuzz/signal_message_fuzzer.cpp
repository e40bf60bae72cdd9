// Anything a decoder accepts must encode and decode back to the same message.
#include "fuzz/fuzz_check.h"
#include "tolvek/protocol/signal_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoded = tolvek::decodeSignalMessage(fuzzing::asText(data, size));
  if (!decoded) return 0;
  auto again = tolvek::decodeSignalMessage(tolvek::encodeSignalMessage(*decoded));
  fuzzing::check(again.ok() && *again == *decoded, "signal message round trip");
  return 0;
}
