#pragma once
// Posts input to an X server through XTEST. Keys are chosen in the layout (XKB group) that is
// active, with the modifiers their level needs. Characters that no key of it produces are typed
// on spare keycodes lent for the purpose; the lent keys are given back once typing has been idle
// a while.
#include <memory>
#include <string>

#include "kestrune/input/event_poster.h"
#include "kestrune/input/input_clock.h"
#include "tolvek/protocol/result.h"

namespace kestrune {

class EventPosterX11 final : public EventPoster {
 public:
  // Connects to `display` (empty: $DISPLAY). Fails when the server cannot be reached or has no
  // XTEST extension.
  static tolvek::Result<std::unique_ptr<EventPosterX11>> connect(const std::string& display,
                                                                 InputClock& clock = InputClock::system());
  ~EventPosterX11() override;
  EventPosterX11(const EventPosterX11&) = delete;
  EventPosterX11& operator=(const EventPosterX11&) = delete;

  void movePointer(int x, int y, std::optional<tolvek::MouseButton> dragging) override;
  void button(tolvek::MouseButton button, bool down, int64_t clickState) override;
  void scrollLines(int32_t vertical, int32_t horizontal) override;
  void key(uint32_t keysym, bool down) override;
  void typeCharacters(std::u32string_view characters) override;
  std::optional<std::string> switchDesktop(DesktopMove move) override;
  // From the WM_CLASS of the focused window or the nearest ancestor that has one.
  CopyShortcut copyShortcut() override;
  void flush() override;

 private:
  struct Impl;
  explicit EventPosterX11(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrune
