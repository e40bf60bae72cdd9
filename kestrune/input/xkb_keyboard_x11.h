#pragma once
// The X server's keyboard as XKB describes it: which key, with which modifiers held, types a
// keysym in the layout (group) that is active right now. The core keyboard map alone lists every
// group side by side, so looking there picks keys of the first layout whatever the user has on.
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace kestrune {

class XkbKeyboardX11 {
 public:
  struct Press {
    uint8_t keycode = 0;
    std::vector<uint8_t> modifiers;  // keys to hold down around the press (Shift, AltGr, ...)
  };

  // Uses XKB on `c` and asks for its keymap notifications; nullptr when the server has no XKB.
  static std::unique_ptr<XkbKeyboardX11> attach(xcb_connection_t* c);
  ~XkbKeyboardX11();
  XkbKeyboardX11(const XkbKeyboardX11&) = delete;
  XkbKeyboardX11& operator=(const XkbKeyboardX11&) = delete;

  // Reads the keymap again (after a change made by someone else).
  void reload();
  // Reads which layout is active and which modifiers are locked; the answers of find() follow
  // the state read last.
  void readState();
  // The key that types `keysym` in the active layout, holding the fewest modifiers; keys for
  // which `skip` is true are not used. None when the active layout has no key for it.
  std::optional<Press> find(uint32_t keysym, const std::function<bool(uint8_t)>& skip);

  // Whether `event` is an XKB notification that the keymap changed. A change of nothing but
  // keys for which `own` is true (our own single-key remaps) does not count.
  bool keymapChanged(const xcb_generic_event_t* event, const std::function<bool(uint8_t)>& own) const;

 private:
  struct Modifiers {
    uint8_t mask = 0;
    std::vector<uint8_t> keys;
  };
  XkbKeyboardX11(xcb_connection_t* c, int32_t device, uint8_t firstEvent);
  void findModifierKeys();

  xcb_connection_t* c_;
  int32_t device_;
  uint8_t firstEvent_;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  uint8_t lockedMods_ = 0, latchedMods_ = 0;
  int16_t latchedGroup_ = 0;
  uint8_t lockedGroup_ = 0;
  int16_t baseGroup_ = 0;
  std::vector<Modifiers> choices_;  // modifier sets to try, fewest first
};

}  // namespace kestrune
