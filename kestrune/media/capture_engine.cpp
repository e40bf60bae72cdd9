#include "kestrune/media/capture_engine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
  Stream(std::unique_ptr<Grabber> grabber, DisplayManager::PlatformDisplay display, Size size,
         std::shared_ptr<VideoFrameSink> sink)
      : grabber_(std::move(grabber)),
        display_(std::move(display)),
        size_(size),
        sink_(std::move(sink)),
        stopFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        worker_([this] { run(); }) {}

  ~Stream() {
    stopping_ = true;
    const uint64_t one = 1;
    if (stopFd_ >= 0 && write(stopFd_, &one, sizeof one) < 0) {
      // The flag alone still ends the loop at its next frame.
    }
    worker_.join();
    if (stopFd_ >= 0) ::close(stopFd_);
  }

  bool lost() const { return lost_; }

 private:
  using Clock = std::chrono::steady_clock;
  // How often the display's place and size are read again while capturing.
  static constexpr auto kFollowPeriod = std::chrono::seconds(1);

  // A mode change or a move (RandR) keeps the display's id but not its rectangle, which the
  // grabber reads as it was at the start: a smaller screen fails every read, a larger or moved
  // one shows the wrong pixels. The grabber is made again for the new rectangle, at the same
  // frame size, so the encoder sees no change. True when it was.
  bool followDisplay() {
    auto displays = DisplayManager::platformDisplays();
    if (!displays) return false;
    auto now = std::find_if(
        displays->begin(), displays->end(),
        [this](const DisplayManager::PlatformDisplay& d) { return d.id == display_.id && d.active; });
    if (now == displays->end()) return false;
    if (now->x == display_.x && now->y == display_.y && now->width == display_.width &&
        now->height == display_.height) {
      return false;
    }
    auto opened = Grabber::open(*now, size_);
    auto* grabber = std::get_if<std::unique_ptr<Grabber>>(&opened);
    if (!grabber) return false;
    grabber_ = std::move(*grabber);
    display_ = *now;
    qCInfo(log(), "capture follows display=%u to %dx%d+%d+%d", display_.id, display_.width, display_.height,
           display_.x, display_.y);
    return true;
  }

  // Sleeps until `until`, or until `wakeFd` (when not -1) turns readable; true once stopping.
  bool waitUntil(Clock::time_point until, int wakeFd) {
    pollfd fds[2] = {{stopFd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left > 0) poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(left));
    return stopping_;
  }

  // Grabs every frame period, and at once when the display server reports drawing and a period
  // has passed since the last frame sent. Only frames that changed are sent, plus one every
  // kIdleRefresh on a still screen: a viewer that lost the last frame's packets notices by
  // the gap in sequence numbers that follows.
  void run() {
    using namespace std::chrono;
    constexpr auto period = duration_cast<Clock::duration>(nanoseconds(1'000'000'000 / kFramesPerSecond));
    int changeFd = grabber_->changeFd();
    auto nextTick = Clock::now();
    auto nextFollow = nextTick + kFollowPeriod;
    std::optional<Clock::time_point> lastSent;
    while (!stopping_) {
      if (Clock::now() >= nextFollow) {
        nextFollow = Clock::now() + kFollowPeriod;
        // A new grabber reads its first frame whole, so that frame goes out.
        if (followDisplay()) changeFd = grabber_->changeFd();
      }
      while (true) {
        const auto now = Clock::now();
        if (now >= nextTick) break;
        const auto earliest = lastSent ? *lastSent + period : now;
        const bool pending = changeFd >= 0 && grabber_->changePending();
        if (pending && now >= earliest) break;
        // A pending change waits out the frame period only; otherwise the display may wake us.
        if (waitUntil(pending ? std::min(nextTick, earliest) : nextTick, pending ? -1 : changeFd)) return;
      }
      const auto started = Clock::now();
      const bool onTick = started >= nextTick;
      bool changed = true;
      if (const I420FrameView* frame = grabber_->grab(monotonicNs(), &changed)) {
        if (changed || !lastSent || started - *lastSent >= kIdleRefresh) {
          sink_->pushFrame(*frame);
          lastSent = started;
        }
      } else if (grabber_->lost()) {
        lost_ = true;
        qCWarning(log(), "capture ended: display server connection lost");
        return;
      }
      // Pace from the schedule, not from the end of this frame; after a stall or an early frame
      // start afresh.
      nextTick = onTick ? std::max(nextTick + period, Clock::now()) : started + period;
    }
  }

  std::unique_ptr<Grabber> grabber_;  // replaced by the capture thread only
  DisplayManager::PlatformDisplay display_;
  const Size size_;
  std::shared_ptr<VideoFrameSink> sink_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> lost_{false};
  int stopFd_;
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

  // The first frame is read on the capture thread; its size is known now.
  videoSource_->expectFrames(size.width, size.height);
  stream_ = std::make_unique<Stream>(std::move(std::get<std::unique_ptr<Grabber>>(opened)), *picked, size,
                                     videoSource_);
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
