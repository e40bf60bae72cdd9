/*
 * Maps viewer input given as display fractions to root-window pixels and forwards it to the
 * EventPoster, flushing after each action. The pointer and button methods hold lock_ so that the
 * pressed-button set, the click-count state and the poster calls stay consistent across threads.
 * Desktop switches are rate-limited under their own lock. Text is decoded from UTF-8, capped in
 * UTF-16 units and posted in small chunks of code points, so a stop request can cut in between
 * chunks. Queued work goes through InputQueue, whose dropFrom reports which buttons a departed
 * viewer still holds so releases can be queued for them.
 */
#include "kestrune/input/input_injector.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <string>

#include "kestrune/input/key_map.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {

using tolvek::DisplayInfo;
using tolvek::MouseButton;

namespace {
constexpr uint32_t kControlKeysym = 0xffe3;  // Control_L: the copy/paste modifier on X
constexpr uint32_t kShiftKeysym = 0xffe1;    // Shift_L: with Control, a terminal's copy key
constexpr uint32_t kCopyKeysym = 0x63;       // c
constexpr uint32_t kPasteKeysym = 0x76;      // v

// Clamps to [0,1]; for example 1.7 gives 1 and -0.2 gives 0.
double clampFraction(double value) {
  if (!(value > 0)) return 0;  // also NaN
  return value > 1 ? 1 : value;
}

// The UTF-16 units of one chunk as code points. A high surrogate at the end of the chunk is handed
// back in `carry` so the pair is typed whole with the next chunk; unpaired surrogates are dropped.
std::u32string codePoints(const char16_t* units, qsizetype count, char16_t& carry) {
  std::u32string out;
  out.reserve(static_cast<size_t>(count));
  for (qsizetype i = 0; i < count; ++i) {
    char16_t unit = units[i];
    // A high surrogate carried from the previous chunk pairs with this unit only if this unit is a
    // low surrogate; otherwise the carried unit is discarded and this unit is handled normally
    // below.
    if (carry != 0) {
      char16_t high = carry;
      carry = 0;
      if (QChar::isLowSurrogate(unit)) {
        out.push_back(QChar::surrogateToUcs4(high, unit));
        continue;
      }
    }
    if (QChar::isHighSurrogate(unit)) {
      // A pair inside the chunk, such as D83D DE00, becomes one code point (U+1F600), and the low
      // unit is skipped.
      if (i + 1 < count && QChar::isLowSurrogate(units[i + 1])) {
        out.push_back(QChar::surrogateToUcs4(unit, units[i + 1]));
        ++i;
      } else if (i + 1 == count) {
        carry = unit;
      }
      continue;
    }
    // A lone low surrogate has no partner left here, because a carried pair was handled above, so
    // it is dropped.
    if (QChar::isLowSurrogate(unit)) continue;
    out.push_back(unit);
  }
  return out;
}
}  // namespace

InputInjector::InputInjector(std::unique_ptr<EventPoster> poster, InputClock& clock)
    : log_(tolvek::TVKLog::logger("input")), poster_(std::move(poster)), clock_(clock) {}

// close() drops queued jobs except releases of held buttons, runs those and joins the worker
// thread, so no queued job overlaps the releases below. The set is copied because releaseButton
// takes lock_ itself and erases from pressedButtons_.
InputInjector::~InputInjector() {
  queue_.close();
  // A button left down would stay down in the X server after we are gone.
  std::set<MouseButton> held;
  {
    std::lock_guard lock(lock_);
    held = pressedButtons_;
  }
  for (MouseButton button : held) releaseButton(button);
}

// Example: x=0.5 on a 1920-wide display at globalX 1920 gives 0.5*1920+1920 = 2880.
InputInjector::Point InputInjector::mapPoint(double x, double y, const DisplayInfo& display) {
  return {clampFraction(x) * display.width + display.globalX,
          clampFraction(y) * display.height + display.globalY};
}

std::pair<int, int> InputInjector::pixelFor(Point point, const DisplayInfo& display) {
  // The right and bottom edges (fraction 1) belong to the neighbouring display's first pixel;
  // keep the pointer on the streamed display instead.
  auto axis = [](double p, int32_t origin, int32_t size) {
    // Size is taken as at least 1 so a zero-size display still yields its origin. Example: origin
    // 1920, width 1920 gives last 3839, so p=3840.0 (fraction 1) floors to 3840 and clamps to
    // 3839.
    double last = static_cast<double>(origin) + std::max<int32_t>(size, 1) - 1;
    return static_cast<int>(std::clamp(std::floor(p), static_cast<double>(origin), last));
  };
  return {axis(point.x, display.globalX, display.width), axis(point.y, display.globalY, display.height)};
}

// Callers hold lock_. The buttons are checked in the order left, right, middle, so with several
// held the first one found is reported as the drag.
void InputInjector::postCarrierMove(Point point, const DisplayInfo& display) {
  std::optional<MouseButton> dragging;
  for (MouseButton b : {MouseButton::left, MouseButton::right, MouseButton::middle}) {
    if (pressedButtons_.count(b)) {
      dragging = b;
      break;
    }
  }
  auto [px, py] = pixelFor(point, display);
  poster_->movePointer(px, py, dragging);
}

// Successive presses of the same button count as one multi-click when they come within 0.5 s and
// under 4 points on each axis, capped at 3; anything else restarts at 1. Example: presses at t=0,
// 0.3, 0.6 and 0.9 yield 1, 2, 3, 3, since the interval is measured from the previous press.
// lastClickButton_ starts empty, so the first press is always 1. Callers hold lock_.
int64_t InputInjector::nextClickState(MouseButton button, Point point) {
  double now = clock_.wallSeconds();
  bool continues = std::abs(point.x - lastClickPoint_.x) < kMultiClickDistance &&
                   std::abs(point.y - lastClickPoint_.y) < kMultiClickDistance &&
                   lastClickButton_ == button && now - lastClickTime_ < kMultiClickInterval;
  clickState_ = continues ? std::min(clickState_ + 1, kMaxClickState) : 1;
  lastClickTime_ = now;
  lastClickButton_ = button;
  lastClickPoint_ = point;
  return clickState_;
}

void InputInjector::mouseMove(double x, double y, const DisplayInfo& display) {
  std::lock_guard lock(lock_);
  postCarrierMove(mapPoint(x, y, display), display);
  poster_->flush();
}

// The move is posted before the button is added to the set, so this move is not a drag for it, but
// later moves are.
void InputInjector::mouseDown(double x, double y, MouseButton button, const DisplayInfo& display) {
  std::lock_guard lock(lock_);
  Point point = mapPoint(x, y, display);
  postCarrierMove(point, display);
  pressedButtons_.insert(button);
  poster_->button(button, true, nextClickState(button, point));
  poster_->flush();
}

// The button is still in the set during this last move, so the move is a drag. The release reuses
// the last press's click count rather than advancing it.
void InputInjector::mouseUp(double x, double y, MouseButton button, const DisplayInfo& display) {
  std::lock_guard lock(lock_);
  postCarrierMove(mapPoint(x, y, display), display);
  poster_->button(button, false, clickState_);
  pressedButtons_.erase(button);
  poster_->flush();
}

// Press and release share one freshly counted click state. The button is in the set only between
// them, so no move is posted as a drag for it.
void InputInjector::mouseClick(double x, double y, MouseButton button, const DisplayInfo& display) {
  std::lock_guard lock(lock_);
  Point point = mapPoint(x, y, display);
  postCarrierMove(point, display);
  int64_t state = nextClickState(button, point);
  pressedButtons_.insert(button);
  poster_->button(button, true, state);
  poster_->button(button, false, state);
  pressedButtons_.erase(button);
  poster_->flush();
}

void InputInjector::releaseButton(MouseButton button) {
  std::lock_guard lock(lock_);
  // Only a button this injector has recorded as down is released, so repeated or stray calls post
  // nothing.
  if (pressedButtons_.erase(button) == 0) return;
  poster_->button(button, false, clickState_);
  poster_->flush();
}

// Each axis is clamped to ±1000 lines, its sign is inverted, and it is posted on its own, vertical
// first. Nothing is flushed when both are zero.
void InputInjector::scroll(int32_t dx, int32_t dy) {
  dx = std::clamp(dx, -kScrollClamp, kScrollClamp);
  dy = std::clamp(dy, -kScrollClamp, kScrollClamp);
  if (dy != 0) poster_->scrollLines(-dy, 0);
  if (dx != 0) poster_->scrollLines(0, -dx);
  if (dx != 0 || dy != 0) poster_->flush();
}

// Units beyond kTextLimit are cut off. For example, 50 units post as chunks of 20, 20 and 10, with
// stop checked before each chunk. carry persists across chunks, so a pair split at a chunk
// boundary is still typed whole.
void InputInjector::typeText(std::string_view utf8, std::stop_token stop) {
  if (utf8.empty()) return;
  QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  qsizetype count = text.size();
  if (count > kTextLimit) {
    qCCritical(log_, "typeText too long (%ld units), truncated", static_cast<long>(count));
    count = kTextLimit;
  }
  // The pointer stays valid while `text` lives, which covers the whole loop.
  const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
  char16_t carry = 0;
  for (qsizetype start = 0; start < count && !stop.stop_requested(); start += kTextChunk) {
    qsizetype length = std::min<qsizetype>(kTextChunk, count - start);
    std::u32string chunk = codePoints(units + start, length, carry);
    if (!chunk.empty()) poster_->typeCharacters(chunk);
  }
  // Flushes even when stopped early, so whatever chunks were posted reach the server.
  poster_->flush();
}

void InputInjector::pressKey(std::string_view name) {
  // For Copy the poster reports which shortcut the focused application takes, and none sends
  // nothing. The letter is pressed inside Control (and Shift when needed), and they are released
  // in reverse order.
  if (name == "Copy" || name == "Paste") {
    uint32_t letter = name == "Copy" ? kCopyKeysym : kPasteKeysym;
    // Control-C would interrupt what runs in a terminal.
    const CopyShortcut shortcut = name == "Copy" ? poster_->copyShortcut() : CopyShortcut::controlC;
    if (shortcut == CopyShortcut::none) return;
    const bool shift = shortcut == CopyShortcut::controlShiftC;
    poster_->key(kControlKeysym, true);
    if (shift) poster_->key(kShiftKeysym, true);
    poster_->key(letter, true);
    poster_->key(letter, false);
    if (shift) poster_->key(kShiftKeysym, false);
    poster_->key(kControlKeysym, false);
    poster_->flush();
    return;
  }
  // These names go through the rate-limited desktop switch instead of the key map.
  if (name == "SpacePrev") return switchDesktop(DesktopMove::previous);
  if (name == "SpaceNext") return switchDesktop(DesktopMove::next);
  if (name == "MissionControl") return switchDesktop(DesktopMove::overview);

  std::optional<uint16_t> keysym = KeyMap::virtualKey(name);
  if (!keysym) {
    qCCritical(log_, "unknown key: %s", std::string(name).c_str());
    return;
  }
  poster_->key(*keysym, true);
  poster_->key(*keysym, false);
  poster_->flush();
}

// A switch within 0.12 s of uptime of the last accepted one is ignored. Example: after one
// accepted at 10.00, a request at 10.08 is dropped and one at 10.15 goes through. Only the
// timestamp is under spaceLock_; the poster call runs outside it.
void InputInjector::switchDesktop(DesktopMove move) {
  {
    std::lock_guard lock(spaceLock_);
    double now = clock_.uptimeSeconds();
    if (now - lastSpaceSwitch_ < kSpaceSwitchSpacing) return;
    lastSpaceSwitch_ = now;
  }
  std::optional<std::string> failure = poster_->switchDesktop(move);
  poster_->flush();
  if (failure) qCCritical(log_, "space switch osascript failed: %s", failure->c_str());
}

int64_t InputInjector::clickState() const {
  std::lock_guard lock(lock_);
  return clickState_;
}

QCoro::Task<bool> InputInjector::perform(InputQueue::Job job, InputJobTag tag) {
  return queue_.run(std::move(job), tag);
}

// Each button the viewer's jobs left down gets a release queued under the same origin and tagged
// buttonRelease, so the queue tracks it like any release. The worker runs it after the jobs that
// remain queued.
void InputInjector::dropInputFrom(uint64_t origin) {
  for (MouseButton button : queue_.dropFrom(origin)) {
    queue_.post([this, button](const std::stop_token&) { releaseButton(button); },
                {origin, InputJobTag::Kind::buttonRelease, button});
  }
}

}  // namespace kestrune
