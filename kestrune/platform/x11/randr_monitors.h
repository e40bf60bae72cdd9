#pragma once
// The screen's RandR 1.5 monitors with what the display list and capture need to know about
// each: geometry, primary flag, the mode behind it and whether it shows anything right now.
#include <xcb/randr.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/platform/x11/xcb_connection.h"

namespace kestrune::x11 {

struct RandrMonitor {
  xcb_atom_t name = XCB_ATOM_NONE;
  std::string nameText;     // the monitor's RandR name: its connector ("HDMI-1") for a real one
  std::string productName;  // from the EDID of its first output that has one; may be empty
  bool primary = false;
  bool automatic = false;
  int16_t x = 0;
  int16_t y = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t widthMm = 0;
  uint32_t heightMm = 0;
  std::vector<xcb_randr_output_t> outputs;
  // Mode of the CRTC that scans out exactly this rectangle, rotation applied; 0 when none does
  // (a monitor carved out of a larger output, or one without outputs).
  uint16_t modeWidth = 0;
  uint16_t modeHeight = 0;
  // Something shows it: one of its outputs (or, without outputs, an overlapping CRTC) has an
  // active mode, and DPMS has not put the displays to sleep.
  bool lit = false;
};

// Every monitor of the default screen in the server's order; nullopt without RandR 1.5.
std::optional<std::vector<RandrMonitor>> queryRandrMonitors(XcbConnection& conn);

// DPMS is enabled and holds the displays in standby, suspend or off. False without DPMS.
bool displaysAsleep(XcbConnection& conn);

}  // namespace kestrune::x11
