#include "kestrune/media/stream_rate_plan.h"

#include <algorithm>

namespace kestrune {

StreamRate StreamRatePlan::plan(int64_t targetBps, int width, int height) {
  StreamRate rate;
  const double bitsPerFrame = static_cast<double>(width) * height * kBitsPerPixel;
  if (bitsPerFrame > 0) {
    const auto affordable = static_cast<int64_t>(static_cast<double>(targetBps) / bitsPerFrame);
    rate.framesPerSecond =
        static_cast<int>(std::clamp<int64_t>(affordable, kMinFramesPerSecond, kMaxFramesPerSecond));
  }
  // x264 (zero latency, constant rate caps) budgets bitrate / 30 for every frame: with fewer
  // frames the setting is scaled up so that what leaves is the target.
  // The buffer shrinks by the same factor, so that in bits it stays kRateBufferMs of the target.
  rate.encoderKbps = static_cast<int>(targetBps * kMaxFramesPerSecond / rate.framesPerSecond / 1000);
  rate.rateBufferMs = kRateBufferMs * rate.framesPerSecond / kMaxFramesPerSecond;
  return rate;
}

}  // namespace kestrune
