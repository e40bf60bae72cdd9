#pragma once
// One display of the host as the viewer sees it in a displays list, and the pointer buttons of
// input messages. Produced only by the display manager; carried inside data-channel messages.
#include <cstdint>
#include <string>

namespace tolvek {

enum class MouseButton { left, right, middle };

struct DisplayInfo {
  uint32_t id = 0;
  std::string name;
  int32_t width = 0;
  int32_t height = 0;
  int32_t globalX = 0;
  int32_t globalY = 0;
  uint32_t pixelWidth = 0;
  uint32_t pixelHeight = 0;
  bool isPrimary = false;
  bool operator==(const DisplayInfo&) const = default;
};

}  // namespace tolvek
