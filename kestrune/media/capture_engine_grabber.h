#pragma once
// Reads one display's current pixels, pointer included, as an I420 frame. The capture thread
// calls it once per frame; benchmarks call it directly. Not thread-safe: one caller at a time.
#include <memory>
#include <variant>

#include "kestrune/media/capture_engine.h"

namespace kestrune {

class CaptureEngine::Grabber {
 public:
  virtual ~Grabber() = default;

  // Prepares reading `display`'s rectangle into frames of `size` (capture_engine_grabber_x11.cpp).
  static std::variant<std::unique_ptr<Grabber>, CaptureError> open(
      const DisplayManager::PlatformDisplay& display, Size size);

  // The current frame, valid until the next grab; nullptr when this one could not be read.
  // `changed`, when given, tells whether it differs from the previous grab's frame (always true
  // after a failed or first grab, and where changes cannot be told).
  virtual const I420FrameView* grab(int64_t timestampNs, bool* changed = nullptr) = 0;
  // The display server is gone: no later grab can succeed.
  virtual bool lost() const = 0;

  // A descriptor that turns readable when the screen may have changed; -1 when changes are only
  // seen by grabbing. Pointer moves never wake it: they show at the next frame.
  virtual int changeFd() const { return -1; }
  // Reads what woke changeFd(); true while a change waits for the next grab.
  virtual bool changePending() { return false; }
};

}  // namespace kestrune
