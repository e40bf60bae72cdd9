/*
 * Forwards each DisplaySource query to DisplayManager's static functions, so nothing is cached
 * here and every call asks the display server again.
 */
#include "kestrune/app/environment/display_manager_source.h"

#include "kestrune/media/display_manager.h"

namespace kestrune {

std::vector<tolvek::DisplayInfo> DisplayManagerSource::enumeratePhysical() const {
  return DisplayManager::enumeratePhysical();
}

std::optional<tolvek::DisplayInfo> DisplayManagerSource::lookup(uint32_t id) const {
  return DisplayManager::lookup(id);
}

std::optional<tolvek::DisplayInfo> DisplayManagerSource::primary() const { return DisplayManager::primary(); }

}  // namespace kestrune
