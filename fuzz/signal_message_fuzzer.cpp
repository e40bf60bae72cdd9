// Anything a decoder accepts must encode and decode back to the same message.
#include "fuzz/fuzz_check.h"
#include "tolvek/protocol/signal_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::roundTrip(data, size, tolvek::decodeSignalMessage, tolvek::encodeSignalMessage,
                     "signal message round trip");
  return 0;
}
