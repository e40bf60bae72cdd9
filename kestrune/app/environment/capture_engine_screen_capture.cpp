/*
 * Adapts CaptureEngine to the session's coroutine ScreenCapture interface. start and stop call the
 * engine directly and finish their tasks at once. A start error becomes a failed VoidResult
 * carrying its description.
 */
#include "kestrune/app/environment/capture_engine_screen_capture.h"

#include <string>

#include "kestrune/media/capture_engine.h"

namespace kestrune {

CaptureEngineScreenCapture::CaptureEngineScreenCapture(std::shared_ptr<VideoFrameSink> videoSource)
    : engine_(std::make_shared<CaptureEngine>(std::move(videoSource))) {}

CaptureEngineScreenCapture::~CaptureEngineScreenCapture() = default;

namespace {

// The engine is taken by value, so the coroutine frame's copy keeps it alive for as long as the
// task exists.
QCoro::Task<VoidResult> startEngine(std::shared_ptr<CaptureEngine> engine, uint32_t displayId) {
  if (const std::optional<CaptureError> error = engine->start(displayId)) {
    co_return VoidResult::failure(std::string(describe(*error)));
  }
  co_return succeeded();
}

QCoro::Task<> stopEngine(std::shared_ptr<CaptureEngine> engine) {
  engine->stop();
  co_return;
}

}  // namespace

QCoro::Task<VoidResult> CaptureEngineScreenCapture::start(uint32_t displayId) {
  return startEngine(engine_, displayId);
}

QCoro::Task<> CaptureEngineScreenCapture::stop() { return stopEngine(engine_); }

}  // namespace kestrune
