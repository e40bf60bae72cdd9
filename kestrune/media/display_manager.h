#pragma once
// The displays the host can share, as DisplayInfo records for the viewer's display list and for
// pointer mapping. Stateless: every call asks the display server afresh.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tolvek/protocol/display_info.h"

namespace kestrune {

class DisplayManager {
 public:
  // Shareable displays: active, awake, not our own virtual display; primary first, then by id.
  static std::vector<tolvek::DisplayInfo> enumeratePhysical();
  // The first listed display with `id`.
  static std::optional<tolvek::DisplayInfo> lookup(uint32_t id);
  // The first listed primary display, else the first listed one.
  static std::optional<tolvek::DisplayInfo> primary();

  // One display as the platform reports it, before filtering and ordering. Coordinates are in
  // the desktop's global space (X11: root window pixels).
  struct PlatformDisplay {
    uint32_t id = 0;
    std::string name;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t modeWidth = 0;  // pixel size of its current mode; 0 when it has none
    uint32_t modeHeight = 0;
    bool isPrimary = false;
    bool active = false;  // shows pixels: switched on and not asleep
  };
  // Every display the platform knows, in its own order (display_manager_x11.cpp); nullopt when
  // the display server cannot be asked.
  static std::optional<std::vector<PlatformDisplay>> platformDisplays();

  // enumeratePhysical without the platform query: drops inactive displays and names containing
  // "Orvane", names nameless ones, orders the rest.
  static std::vector<tolvek::DisplayInfo> arrange(const std::vector<PlatformDisplay>& displays);
  // Primary-first then ascending id, stable; shared with capture's choice of a display.
  static void sortPrimaryFirst(std::vector<PlatformDisplay>& displays);
  // The first primary of `displays`, else the first one.
  static std::optional<tolvek::DisplayInfo> firstPrimary(const std::vector<tolvek::DisplayInfo>& displays);
};

}  // namespace kestrune
