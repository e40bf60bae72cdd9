#pragma once
// Fixed numbers of the local-network path.
#include <cstdint>
#include <string_view>

namespace tolvek {
namespace LocalNet {

inline constexpr uint16_t signalingPort = 50327;
// A phone's personal-hotspot subnet; viewers probe hosts hotspotHostFirst..hotspotHostLast.
inline constexpr std::string_view hotspotSubnetPrefix = "172.20.10.";
inline constexpr int hotspotHostFirst = 1;
inline constexpr int hotspotHostLast = 14;

}  // namespace LocalNet
}  // namespace tolvek
