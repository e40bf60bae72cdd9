#pragma once
// The session's display list, asked from the display server on every call (DisplayManager).
#include "kestrune/session/display_source.h"

namespace kestrune {

class DisplayManagerSource final : public DisplaySource {
 public:
  std::vector<tolvek::DisplayInfo> enumeratePhysical() const override;
  std::optional<tolvek::DisplayInfo> lookup(uint32_t id) const override;
  std::optional<tolvek::DisplayInfo> primary() const override;
};

}  // namespace kestrune
