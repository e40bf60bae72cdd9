#pragma once
// How a target bitrate is spent on the screen: the resolution is kept, and below what full
// frames at 30 a second need, the source sends fewer frames so that each keeps its quality.
#include <cstdint>

namespace kestrune {

struct StreamRate {
  int framesPerSecond = 30;  // what the source lets through
  int encoderKbps = 0;       // x264's bitrate setting
  int rateBufferMs = 0;      // x264's rate buffer (VBV), in ms at encoderKbps
  bool operator==(const StreamRate&) const = default;
};

class StreamRatePlan {
 public:
  static constexpr int kMaxFramesPerSecond = 30;
  static constexpr int kMinFramesPerSecond = 5;
  // Bits per pixel of one frame below which a screen's text smears.
  static constexpr double kBitsPerPixel = 0.03;
  // The rate buffer in ms at the target: a key frame is at most about this much of the target
  // larger than an average frame, so it fits a narrow path's queue instead of bursting over it.
  static constexpr int kRateBufferMs = 150;

  // For `targetBps` and frames of `width`x`height` (0x0 when not known yet: full rate).
  static StreamRate plan(int64_t targetBps, int width, int height);
};

}  // namespace kestrune
