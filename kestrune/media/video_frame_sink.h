#pragma once
// Where captured frames go: the capture engine pushes I420 frames, the WebRTC host's video
// source (or a test recorder) takes them. pushFrame may be called from the capture thread.
#include <cstdint>

namespace kestrune {

struct I420FrameView {
  int width = 0;   // pixels, even
  int height = 0;  // pixels, even
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int strideY = 0;
  int strideU = 0;
  int strideV = 0;
  int64_t timestampNs = 0;  // CLOCK_MONOTONIC capture time
};

class VideoFrameSink {
 public:
  virtual ~VideoFrameSink() = default;
  // The planes are only valid during the call: copy what must outlive it.
  virtual void pushFrame(const I420FrameView& frame) = 0;
  // The frames that follow will have this size (a capture starts); lets a source describe its
  // stream before the first frame has been read.
  virtual void expectFrames(int width, int height) {
    (void)width;
    (void)height;
  }
};

}  // namespace kestrune
