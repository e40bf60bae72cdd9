#pragma once
// The displays the session may capture, asked afresh on every call.
#include <cstdint>
#include <optional>
#include <vector>

#include "tolvek/protocol/display_info.h"

namespace kestrune {

class DisplaySource {
 public:
  virtual ~DisplaySource() = default;
  // Shareable displays, primary first.
  virtual std::vector<tolvek::DisplayInfo> enumeratePhysical() const = 0;
  // The first listed display with `id`.
  virtual std::optional<tolvek::DisplayInfo> lookup(uint32_t id) const = 0;
  // The first listed primary display, else the first listed one.
  virtual std::optional<tolvek::DisplayInfo> primary() const = 0;
};

}  // namespace kestrune
