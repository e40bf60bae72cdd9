#pragma once
// Turns the viewer's abstract input into real input on this desktop: pointer moves and drags,
// presses with multi-click counts, wheel lines, Unicode text, named keys, copy/paste shortcuts
// and desktop switching. One injector per process, shared by the router and the clipboard bridge.
#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string_view>

#include "kestrune/input/event_poster.h"
#include "kestrune/input/input_clock.h"
#include "kestrune/input/input_queue.h"
#include "tolvek/protocol/display_info.h"

class QLoggingCategory;

namespace kestrune {

class InputInjector {
 public:
  struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
  };

  static constexpr double kMultiClickDistance = 4.0;  // points, separately in x and y
  static constexpr double kMultiClickInterval = 0.5;  // seconds between presses
  static constexpr int64_t kMaxClickState = 3;
  static constexpr int32_t kScrollClamp = 1000;        // lines
  static constexpr int kTextLimit = 4096;              // UTF-16 units per message
  static constexpr int kTextChunk = 20;                // UTF-16 units per posting
  static constexpr double kSpaceSwitchSpacing = 0.12;  // seconds of uptime

  explicit InputInjector(std::unique_ptr<EventPoster> poster, InputClock& clock = InputClock::system());
  // Does not wait for queued input; lets go of every button still down.
  ~InputInjector();
  InputInjector(const InputInjector&) = delete;
  InputInjector& operator=(const InputInjector&) = delete;

  // Fractions of `display` (clamped to 0..1) to global points, unrounded.
  static Point mapPoint(double x, double y, const tolvek::DisplayInfo& display);
  // The root-window pixel that holds `point`, kept inside the display (1.0 is its last pixel).
  static std::pair<int, int> pixelFor(Point point, const tolvek::DisplayInfo& display);

  // All of these are synchronous, thread-safe and return once the events are flushed.
  void mouseMove(double x, double y, const tolvek::DisplayInfo& display);
  void mouseDown(double x, double y, tolvek::MouseButton button, const tolvek::DisplayInfo& display);
  void mouseUp(double x, double y, tolvek::MouseButton button, const tolvek::DisplayInfo& display);
  void mouseClick(double x, double y, tolvek::MouseButton button, const tolvek::DisplayInfo& display);
  void scroll(int32_t dx, int32_t dy);
  // Stops between chunks (each character is pressed and released whole) once `stop` is triggered.
  void typeText(std::string_view utf8, std::stop_token stop = {});
  void pressKey(std::string_view name);
  // Lets `button` up where the pointer is, if it is down.
  void releaseButton(tolvek::MouseButton button);

  // The multi-click count of the last press (1..3).
  int64_t clickState() const;

  // Runs `job` on the injector's own thread after everything queued before it; for callers on
  // the session thread, which must not block on slow typing. Completes with false when the job
  // was dropped instead (its viewer left, or the queue was full).
  QCoro::Task<bool> perform(InputQueue::Job job, InputJobTag tag = {});
  // A viewer is gone: what it queued is dropped, and no button it pressed stays down.
  void dropInputFrom(uint64_t origin);

 private:
  // Posts the move that brings the pointer to `point` first; a drag while a button is held.
  void postCarrierMove(Point point, const tolvek::DisplayInfo& display);
  int64_t nextClickState(tolvek::MouseButton button, Point point);
  void switchDesktop(DesktopMove move);

  const QLoggingCategory& log_;
  mutable std::mutex lock_;
  std::set<tolvek::MouseButton> pressedButtons_;
  double lastClickTime_ = 0;
  std::optional<tolvek::MouseButton> lastClickButton_;
  Point lastClickPoint_;
  int64_t clickState_ = 1;
  std::unique_ptr<EventPoster> poster_;
  std::mutex spaceLock_;
  double lastSpaceSwitch_ = 0;
  InputClock& clock_;
  InputQueue queue_;
};

}  // namespace kestrune
