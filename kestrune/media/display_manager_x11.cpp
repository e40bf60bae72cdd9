// Displays of an X11 desktop: the RandR 1.5 monitors of the default screen; a monitor's id is
// its name atom, which stays the same while the server runs.
#include "kestrune/media/display_manager.h"
#include "kestrune/platform/x11/randr_monitors.h"
#include "kestrune/platform/x11/xcb_connection.h"

namespace kestrune {

std::optional<std::vector<DisplayManager::PlatformDisplay>> DisplayManager::platformDisplays() {
  auto conn = x11::XcbConnection::open();
  if (!conn) return std::nullopt;
  auto monitors = x11::queryRandrMonitors(*conn);
  if (!monitors) return std::nullopt;

  std::vector<PlatformDisplay> out;
  out.reserve(monitors->size());
  for (const auto& m : *monitors) {
    PlatformDisplay d;
    d.id = m.name;
    // Viewers show this name: the product ("DELL U2720Q") says more than the connector.
    d.name = m.productName.empty() ? m.nameText : m.productName;
    d.x = m.x;
    d.y = m.y;
    d.width = m.width;
    d.height = m.height;
    d.modeWidth = m.modeWidth;
    d.modeHeight = m.modeHeight;
    d.isPrimary = m.primary;
    d.active = m.lit;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace kestrune
