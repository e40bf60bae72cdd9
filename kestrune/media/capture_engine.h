#pragma once
// Streams one display into a video frame sink: up to 30 frames a second, pointer drawn in, I420,
// each frame stamped with its CLOCK_MONOTONIC capture time. A still screen sends a frame only
// every kIdleRefresh. The session makes one engine per peer and calls start() again to switch
// displays.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "kestrune/media/display_manager.h"
#include "kestrune/media/video_frame_sink.h"

namespace kestrune {

enum class CaptureError {
  noDisplay,          // the desktop has no active display at all
  serverUnavailable,  // the display server cannot be reached
  grabFailed,         // the display's pixels cannot be read
};
std::string_view describe(CaptureError error);

class CaptureEngine {
 public:
  static constexpr int kFramesPerSecond = 30;
  // How often an unchanged screen is sent again.
  static constexpr std::chrono::milliseconds kIdleRefresh{200};

  // Frames go to `videoSource`, on the capture thread; the engine keeps it alive while it runs.
  explicit CaptureEngine(std::shared_ptr<VideoFrameSink> videoSource);
  // Stops a running capture.
  ~CaptureEngine();
  CaptureEngine(const CaptureEngine&) = delete;
  CaptureEngine& operator=(const CaptureEngine&) = delete;

  // Stops a running capture, then streams `displayID`, or the first active display when that id
  // has gone. nullopt once streaming; on failure the engine is idle.
  std::optional<CaptureError> start(uint32_t displayID);
  // Returns when no frame will be pushed any more; at once when nothing runs.
  void stop();
  bool isRunning() const { return stream_ != nullptr; }

  struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
  };
  // Frame size for a display: its bounds times the integer ratio of its mode width to its bounds
  // width (at least 1), rounded down to even for 4:2:0.
  static Size frameSize(const DisplayManager::PlatformDisplay& display);

  class Grabber;  // reads one display's pixels (capture_engine_grabber.h)

 private:
  class Stream;  // the capture thread of one start()

  std::shared_ptr<VideoFrameSink> videoSource_;
  std::unique_ptr<Stream> stream_;
};

}  // namespace kestrune
