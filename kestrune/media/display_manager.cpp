/*
 * Turns the platform's display list into the DisplayInfo entries callers see. arrange() drops
 * inactive displays and any whose name contains the marker tested below, sorts primaries first and
 * then by id, and fills in a default name and a pixel size. lookup() and primary() each enumerate
 * afresh, so every call reflects the current desktop.
 */
#include "kestrune/media/display_manager.h"

#include <algorithm>

namespace kestrune {

std::vector<tolvek::DisplayInfo> DisplayManager::enumeratePhysical() {
  const auto displays = platformDisplays();
  // When the platform list cannot be read, the result is empty, so lookup() and primary() then
  // return nullopt.
  return displays ? arrange(*displays) : std::vector<tolvek::DisplayInfo>{};
}

std::optional<tolvek::DisplayInfo> DisplayManager::lookup(uint32_t id) {
  for (auto& d : enumeratePhysical()) {
    if (d.id == id) return d;
  }
  return std::nullopt;
}

std::optional<tolvek::DisplayInfo> DisplayManager::primary() { return firstPrimary(enumeratePhysical()); }

std::vector<tolvek::DisplayInfo> DisplayManager::arrange(const std::vector<PlatformDisplay>& displays) {
  std::vector<PlatformDisplay> kept;
  for (const auto& d : displays) {
    // Case-sensitive on purpose: only the host's own "Orvane Portable" is meant.
    if (!d.active || d.name.find("Orvane") != std::string::npos) continue;
    kept.push_back(d);
  }
  sortPrimaryFirst(kept);

  std::vector<tolvek::DisplayInfo> out;
  out.reserve(kept.size());
  for (const auto& d : kept) {
    tolvek::DisplayInfo info;
    info.id = d.id;
    info.name = d.name.empty() ? "Display " + std::to_string(d.id) : d.name;
    info.width = d.width;
    info.height = d.height;
    info.globalX = d.x;
    info.globalY = d.y;
    // Mode size is used only when both mode dimensions are positive; otherwise the bounds are
    // used, with negatives clamped to 0.
    const bool hasMode = d.modeWidth > 0 && d.modeHeight > 0;
    info.pixelWidth = hasMode ? d.modeWidth : static_cast<uint32_t>(std::max(d.width, 0));
    info.pixelHeight = hasMode ? d.modeHeight : static_cast<uint32_t>(std::max(d.height, 0));
    info.isPrimary = d.isPrimary;
    out.push_back(std::move(info));
  }
  return out;
}

void DisplayManager::sortPrimaryFirst(std::vector<PlatformDisplay>& displays) {
  // Primary first, then ascending id: ids 3 (primary), 2, 1 sort as 3, 1, 2.
  std::stable_sort(displays.begin(), displays.end(), [](const PlatformDisplay& a, const PlatformDisplay& b) {
    if (a.isPrimary != b.isPrimary) return a.isPrimary;
    return a.id < b.id;
  });
}

std::optional<tolvek::DisplayInfo> DisplayManager::firstPrimary(
    const std::vector<tolvek::DisplayInfo>& displays) {
  for (const auto& d : displays) {
    if (d.isPrimary) return d;
  }
  // With no primary entry, the first entry stands in.
  if (displays.empty()) return std::nullopt;
  return displays.front();
}

}  // namespace kestrune
