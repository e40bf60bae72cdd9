// The update feed reader on arbitrary bytes: it never crashes, and what it accepts is ordered
// consistently (the newest item is at least as new as every other one).
#include "fuzz/fuzz_check.h"
// Compiled into this target so that it is instrumented like the protocol kit.
#include "kestrune/system/appcast.cpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzzing::asText(data, size);
  const auto cast = kestrune::parseAppcast(text);
  if (cast) {
    const auto newest = cast->newest();
    fuzzing::check(newest.has_value() == !cast->items.empty(), "newest exists exactly when items do");
    for (const auto& item : cast->items) {
      fuzzing::check(!item.version.empty(), "items have a version");
      fuzzing::check(kestrune::compareVersions(newest->version, item.version) >= 0, "newest is the highest");
    }
  }
  // The order itself: reflexive and antisymmetric on the two halves of the input.
  const std::string_view a = text.substr(0, size / 2);
  const std::string_view b = text.substr(size / 2);
  fuzzing::check(kestrune::compareVersions(a, a) == 0, "a version equals itself");
  fuzzing::check(kestrune::compareVersions(a, b) == -kestrune::compareVersions(b, a),
                 "order is antisymmetric");
  return 0;
}
