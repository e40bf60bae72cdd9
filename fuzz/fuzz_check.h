#pragma once
// Shared by the fuzz targets: view the input as text, and stop loudly when an invariant breaks
// (libFuzzer records the input that led there).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzing {

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// Decodes the input; anything accepted must encode and decode back to an equal value.
// Returns the accepted value (if any) for further checks.
template <class Decode, class Encode>
auto roundTrip(const uint8_t* data, size_t size, Decode decode, Encode encode, const char* what) {
  auto decoded = decode(asText(data, size));
  if (decoded) {
    auto again = decode(encode(*decoded));
    check(again.ok() && *again == *decoded, what);
  }
  return decoded;
}

}  // namespace fuzzing
