#pragma once
// Streams one display into a peer's video source. The session makes one per peer start or
// display switch; start() and stop() of one engine are never run at the same time.
#include <QCoroTask>
#include <cstdint>

#include "kestrune/session/void_result.h"

namespace kestrune {

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // On failure the engine is idle.
  virtual QCoro::Task<VoidResult> start(uint32_t displayId) = 0;
  // Returns when no frame will be pushed any more; at once when nothing runs.
  virtual QCoro::Task<> stop() = 0;
};

}  // namespace kestrune
