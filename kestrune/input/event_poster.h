#pragma once
// What the injector needs from the window system: pointer, buttons, wheel, keys by keysym,
// Unicode characters and desktop switching. The X11 poster speaks XTest; unit tests record calls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kestrune/input/copy_shortcut.h"
#include "tolvek/protocol/display_info.h"

namespace kestrune {

enum class DesktopMove { previous, next, overview };

class EventPoster {
 public:
  virtual ~EventPoster() = default;

  // Moves the pointer to a pixel of the root window. `dragging` is the held button this move
  // drags with, if any (the window system knows which buttons are down; it is for the record).
  virtual void movePointer(int x, int y, std::optional<tolvek::MouseButton> dragging) = 0;
  // Presses or releases a button where the pointer is. `clickState` is the multi-click count of
  // this press (1..3); X has no such field, clients count clicks from event times.
  virtual void button(tolvek::MouseButton button, bool down, int64_t clickState) = 0;
  // One line-unit wheel event: positive `vertical` scrolls up, positive `horizontal` left.
  virtual void scrollLines(int32_t vertical, int32_t horizontal) = 0;
  // Presses or releases the key that produces `keysym`.
  virtual void key(uint32_t keysym, bool down) = 0;
  // Types each character (Unicode code points) with a press and a release.
  virtual void typeCharacters(std::u32string_view characters) = 0;
  // Switches the virtual desktop; returns the reason when the switch cannot be asked for.
  virtual std::optional<std::string> switchDesktop(DesktopMove move) = 0;
  // The copy shortcut the window with the keyboard focus takes.
  virtual CopyShortcut copyShortcut() = 0;
  // Sends what is buffered to the window system.
  virtual void flush() = 0;
};

}  // namespace kestrune
