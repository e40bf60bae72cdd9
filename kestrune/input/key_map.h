#pragma once
// Names of the keys a viewer may press, and the X keysym each one means. Names are matched
// exactly (case-sensitive); anything else is not a key.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrune {

namespace KeyMap {
// The keysym for `name`, or none for an unknown name. Every mapped keysym fits 16 bits.
std::optional<uint16_t> virtualKey(std::string_view name);
}  // namespace KeyMap

}  // namespace kestrune
