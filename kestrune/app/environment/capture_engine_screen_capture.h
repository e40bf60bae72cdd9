#pragma once
// The session's screen capture, played by the X11 CaptureEngine.
#include <memory>

#include "kestrune/session/screen_capture.h"

namespace kestrune {

class CaptureEngine;
class VideoFrameSink;

class CaptureEngineScreenCapture final : public ScreenCapture {
 public:
  explicit CaptureEngineScreenCapture(std::shared_ptr<VideoFrameSink> videoSource);
  ~CaptureEngineScreenCapture() override;

  // The engine starts and stops in a few milliseconds (a connection and a thread), so both run
  // right here on the session thread.
  QCoro::Task<VoidResult> start(uint32_t displayId) override;
  QCoro::Task<> stop() override;

 private:
  std::shared_ptr<CaptureEngine> engine_;
};

}  // namespace kestrune
