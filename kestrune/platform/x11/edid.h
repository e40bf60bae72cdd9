#pragma once
// The monitor's product name from its EDID (the "monitor name" display descriptor, tag 0xFC), as
// RandR outputs publish it in their "EDID" property.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrune::x11 {

// The name ("DELL U2720Q"), or empty when the blob is no valid EDID base block or names nothing.
// Only printable ASCII is kept.
std::string edidMonitorName(const uint8_t* data, size_t size);

}  // namespace kestrune::x11
