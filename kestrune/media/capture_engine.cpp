#include "kestrune/media/capture_engine.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kestrune/media/capture_engine_grabber.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {
namespace {

const QLoggingCategory& log() { return tolvek::TVKLog::logger("capture"); }

int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

std::string_view describe(CaptureError error) {
  switch (error) {
    case CaptureError::noDisplay:
      return "no display to capture";
    case CaptureError::serverUnavailable:
      return "display server unavailable";
    case CaptureError::grabFailed:
      return "display cannot be read";
  }
  return "unknown capture error";
}

class CaptureEngine::Stream {
 public:
  Stream(std::unique_ptr<Grabber> grabber, std::shared_ptr<VideoFrameSink> sink)
      : grabber_(std::move(grabber)), sink_(std::move(sink)), worker_([this] { run(); }) {}

  ~Stream() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  bool lost() const { return grabber_->lost(); }

 private:
  void run() {
    using namespace std::chrono;
    constexpr auto period =
        duration_cast<steady_clock::duration>(nanoseconds(1'000'000'000 / kFramesPerSecond));
    auto next = steady_clock::now();
    while (true) {
      {
        std::unique_lock lock(mutex_);
        if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
      }
      if (const I420FrameView* frame = grabber_->grab(monotonicNs())) {
        sink_->pushFrame(*frame);
      } else if (grabber_->lost()) {
        qCWarning(log(), "capture ended: display server connection lost");
        return;
      }
      // Pace from the schedule, not from the end of this frame; after a stall start afresh.
      next = std::max(next + period, steady_clock::now());
    }
  }

  std::unique_ptr<Grabber> grabber_;
  std::shared_ptr<VideoFrameSink> sink_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread worker_;
};

CaptureEngine::CaptureEngine(std::shared_ptr<VideoFrameSink> videoSource)
    : videoSource_(std::move(videoSource)) {}

CaptureEngine::~CaptureEngine() { stop(); }

std::optional<CaptureError> CaptureEngine::start(uint32_t displayID) {
  stop();

  auto displays = DisplayManager::platformDisplays();
  if (!displays) return CaptureError::serverUnavailable;
  std::erase_if(*displays, [](const DisplayManager::PlatformDisplay& d) { return !d.active; });
  if (displays->empty()) return CaptureError::noDisplay;
  DisplayManager::sortPrimaryFirst(*displays);
  auto picked =
      std::find_if(displays->begin(), displays->end(),
                   [displayID](const DisplayManager::PlatformDisplay& d) { return d.id == displayID; });
  if (picked == displays->end()) picked = displays->begin();

  const Size size = frameSize(*picked);
  auto opened = Grabber::open(*picked, size);
  if (auto* error = std::get_if<CaptureError>(&opened)) return *error;

  stream_ = std::make_unique<Stream>(std::move(std::get<std::unique_ptr<Grabber>>(opened)), videoSource_);
  qCInfo(log(), "capture started: display=%u %ldx%ld", displayID, static_cast<long>(size.width),
         static_cast<long>(size.height));
  return std::nullopt;
}

void CaptureEngine::stop() {
  if (!stream_) return;
  auto stream = std::move(stream_);
  const bool lost = stream->lost();
  stream.reset();
  if (lost) qCDebug(log(), "stopCapture: %s", "display server connection lost");
}

CaptureEngine::Size CaptureEngine::frameSize(const DisplayManager::PlatformDisplay& display) {
  int scale = 1;
  if (display.width > 0 && display.modeWidth > 0) {
    scale = std::max(1, static_cast<int>(display.modeWidth / static_cast<uint32_t>(display.width)));
  }
  return {std::max(display.width, 0) * scale & ~1, std::max(display.height, 0) * scale & ~1};
}

}  // namespace kestrune
