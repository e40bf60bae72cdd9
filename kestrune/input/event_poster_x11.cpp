#include "kestrune/input/event_poster_x11.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "kestrune/input/spare_keycode_pool.h"
#include "kestrune/input/xkb_keyboard_x11.h"
#include "kestrune/platform/x11/xcb_connection.h"

namespace kestrune {

using tolvek::MouseButton;

namespace {
constexpr uint32_t kReturn = 0xff0d, kTab = 0xff09, kBackSpace = 0xff08, kEscape = 0xff1b;
constexpr uint32_t kSuperL = 0xffeb;  // opens the overview on the common desktops

// The keysym that types `cp`, 0 for characters that have none (other control characters).
uint32_t keysymForCharacter(char32_t cp) {
  switch (cp) {
    case U'\n':
    case U'\r':
      return kReturn;
    case U'\t':
      return kTab;
    case U'\b':
      return kBackSpace;
    case 0x1b:
      return kEscape;
    default:
      break;
  }
  if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0) || cp > 0x10ffff) return 0;
  if (cp < 0x100) return cp;  // Latin-1 keysyms equal their code points
  // Layouts bind the older named keysyms (Cyrillic_pe, Greek_alpha) where one exists; the
  // Unicode keysym (0x01000000 + code point) otherwise.
  return xkb_utf32_to_keysym(cp);
}

uint8_t xButton(MouseButton b) {
  switch (b) {
    case MouseButton::left:
      return 1;
    case MouseButton::middle:
      return 2;
    case MouseButton::right:
      return 3;
  }
  return 1;
}

int16_t toInt16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

std::optional<uint32_t> cardinalProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t atom) {
  auto cookie = xcb_get_property(c, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
  std::optional<uint32_t> value;
  if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 &&
      xcb_get_property_value_length(reply) >= 4) {
    value = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
  }
  free(reply);
  return value;
}
// WM_CLASS: instance and class name, each ending in a NUL.
std::optional<std::pair<std::string, std::string>> windowClass(xcb_connection_t* c, xcb_window_t window,
                                                               xcb_atom_t wmClass) {
  auto cookie = xcb_get_property(c, 0, window, wmClass, XCB_ATOM_STRING, 0, 256);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
  std::optional<std::pair<std::string, std::string>> names;
  if (reply && reply->type == XCB_ATOM_STRING && reply->format == 8) {
    std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                      static_cast<size_t>(xcb_get_property_value_length(reply)));
    const size_t nul = value.find('\0');
    std::string instance = value.substr(0, nul);
    std::string className = nul == std::string::npos ? std::string() : value.substr(nul + 1);
    className = className.substr(0, className.find('\0'));
    names.emplace(std::move(instance), std::move(className));
  }
  free(reply);
  return names;
}
}  // namespace

struct EventPosterX11::Impl {
  Impl(std::unique_ptr<x11::XcbConnection> connection, InputClock& inputClock)
      : conn(std::move(connection)), c(conn->get()), root(conn->root()), clock(inputClock) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    minKeycode = setup->min_keycode;
    maxKeycode = setup->max_keycode;
    netCurrentDesktop = conn->internAtom("_NET_CURRENT_DESKTOP");
    netNumberOfDesktops = conn->internAtom("_NET_NUMBER_OF_DESKTOPS");
    wmClass = conn->internAtom("WM_CLASS");
    std::lock_guard lock(mutex);
    xkb = XkbKeyboardX11::attach(c);
    loadKeymap();
    restorer = std::thread([this] { restoreLoop(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    restoreWake.notify_one();
    restorer.join();
    std::lock_guard lock(mutex);
    std::vector<uint8_t> lent = pool.takeAll();
    if (!lent.empty()) {
      // Give clients time to read the presses before the keys they came from disappear.
      xcb_flush(c);
      clock.sleep(std::chrono::microseconds(static_cast<int64_t>(SpareKeycodePool::kReuseDelay * 1e6)));
      for (uint8_t keycode : lent) restoreKey(keycode);
    }
    xcb_flush(c);
  }

  // Reads the keyboard map and works out which keycodes are free to lend. Keys we lent and
  // still hold stay in the pool.
  void loadKeymap() {
    int count = maxKeycode - minKeycode + 1;
    auto cookie = xcb_get_keyboard_mapping(c, minKeycode, static_cast<uint8_t>(count));
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(c, cookie, nullptr);
    if (!reply) return;
    perKeycode = std::max<uint8_t>(reply->keysyms_per_keycode, 1);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    int length = xcb_get_keyboard_mapping_keysyms_length(reply);
    keymap.assign(syms, syms + length);
    free(reply);

    std::vector<uint8_t> spare;
    for (int i = 0; i < count && (i + 1) * perKeycode <= static_cast<int>(keymap.size()); ++i) {
      auto keycode = static_cast<uint8_t>(minKeycode + i);
      const xcb_keysym_t* row = &keymap[static_cast<size_t>(i) * perKeycode];
      bool empty = std::all_of(row, row + perKeycode, [](xcb_keysym_t s) { return s == 0; });
      std::optional<uint32_t> lent = pool.keysymOf(keycode);
      if (empty || (lent && row[0] == *lent)) spare.push_back(keycode);
    }
    pool.reset(std::move(spare));
  }

  // Notices keymap changes made by others; our own single-key changes need no reload. Also
  // reads which layout is active now, which the user may switch at any moment.
  void drainEvents() {
    // The round trip also brings in every notification sent before it.
    if (xkb) xkb->readState();
    bool reload = false;
    auto own = [this](uint8_t keycode) { return pool.owns(keycode); };
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY) {
        auto* m = reinterpret_cast<xcb_mapping_notify_event_t*>(event);
        if (m->request == XCB_MAPPING_KEYBOARD && !(m->count == 1 && own(m->first_keycode))) reload = true;
      } else if (xkb && xkb->keymapChanged(event, own)) {
        reload = true;
      }
      free(event);
    }
    if (reload) {
      loadKeymap();
      if (xkb) {
        xkb->reload();
        xkb->readState();
      }
    }
  }

  // The key of the keyboard's own map that types `keysym` in the active layout, and the
  // modifiers that choose its level. Without XKB, the unshifted keys of the first layout.
  std::optional<XkbKeyboardX11::Press> keyboardKey(uint32_t keysym) const {
    auto lent = [this](uint8_t keycode) { return pool.owns(keycode); };
    if (xkb) return xkb->find(keysym, lent);
    for (size_t i = 0; i * perKeycode < keymap.size(); ++i) {
      auto keycode = static_cast<uint8_t>(minKeycode + i);
      if (keymap[i * perKeycode] == keysym && !lent(keycode)) return XkbKeyboardX11::Press{keycode, {}};
    }
    return std::nullopt;
  }

  // The key to press for `keysym`, lending a spare key when the active layout has none.
  std::optional<XkbKeyboardX11::Press> keyFor(uint32_t keysym) {
    if (auto press = keyboardKey(keysym)) return press;
    std::optional<SpareKeycodePool::Pick> pick = pool.pick(keysym, clock.uptimeSeconds());
    if (!pick) return std::nullopt;
    if (pick->remap) {
      if (pick->waitSeconds > 0) {
        xcb_flush(c);
        clock.sleep(std::chrono::microseconds(static_cast<int64_t>(pick->waitSeconds * 1e6) + 1));
      }
      // The same keysym on both levels, so Shift held elsewhere does not change it.
      xcb_keysym_t row[2] = {keysym, keysym};
      xcb_change_keyboard_mapping(c, 1, pick->keycode, 2, row);
    }
    return XkbKeyboardX11::Press{pick->keycode, {}};
  }

  void restoreKey(uint8_t keycode) {
    std::vector<xcb_keysym_t> row(perKeycode, 0);
    xcb_change_keyboard_mapping(c, 1, keycode, perKeycode, row.data());
  }

  void fakeKey(uint8_t keycode, bool down) {
    xcb_test_fake_input(c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE,
                        0, 0, 0);
    if (pool.owns(keycode)) {
      double now = clock.uptimeSeconds();
      down ? pool.pressed(keycode, now) : pool.released(keycode, now);
    }
  }

  void fakeKeys(const std::vector<uint8_t>& keycodes, bool down) {
    for (uint8_t keycode : keycodes) fakeKey(keycode, down);
  }

  // A press holds the level's modifiers only around itself; the release finds the key pressed
  // for that keysym, even when the layout changed in between.
  void key(uint32_t keysym, bool down) {
    if (down) {
      std::optional<XkbKeyboardX11::Press> press = keyFor(keysym);
      if (!press) return;
      fakeKeys(press->modifiers, true);
      fakeKey(press->keycode, true);
      fakeKeys(press->modifiers, false);
      held[keysym] = press->keycode;
      return;
    }
    std::optional<uint8_t> keycode;
    if (auto it = held.find(keysym); it != held.end()) {
      keycode = it->second;
      held.erase(it);
    } else if (auto press = keyboardKey(keysym)) {
      keycode = press->keycode;
    } else {
      keycode = pool.lentTo(keysym);
    }
    if (keycode) fakeKey(*keycode, false);
  }

  // Presses and releases the key that types `keysym`, with its level's modifiers held.
  void type(uint32_t keysym) {
    std::optional<XkbKeyboardX11::Press> press = keyFor(keysym);
    if (!press) return;
    fakeKeys(press->modifiers, true);
    fakeKey(press->keycode, true);
    fakeKey(press->keycode, false);
    fakeKeys(press->modifiers, false);
  }

  void restoreLoop() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      std::optional<double> due = pool.nextRestoreAt();
      if (!due) {
        restoreWake.wait(lock);
        continue;
      }
      double now = clock.uptimeSeconds();
      if (*due > now) {
        restoreWake.wait_for(lock, std::chrono::duration<double>(*due - now));
        continue;
      }
      drainEvents();
      for (uint8_t keycode : pool.takeIdle(now)) restoreKey(keycode);
      xcb_flush(c);
    }
  }

  std::unique_ptr<x11::XcbConnection> conn;
  xcb_connection_t* c;
  xcb_window_t root;
  InputClock& clock;
  xcb_atom_t netCurrentDesktop = XCB_ATOM_NONE;
  xcb_atom_t netNumberOfDesktops = XCB_ATOM_NONE;
  xcb_atom_t wmClass = XCB_ATOM_NONE;
  uint8_t minKeycode = 8;
  uint8_t maxKeycode = 255;

  std::mutex mutex;  // the keymap, the pool and the order of requests
  uint8_t perKeycode = 1;
  std::vector<xcb_keysym_t> keymap;
  std::unique_ptr<XkbKeyboardX11> xkb;  // none when the server lacks XKB
  std::map<uint32_t, uint8_t> held;     // keysym -> keycode pressed for it by key()
  SpareKeycodePool pool;
  bool lastWasCarriageReturn = false;

  std::condition_variable restoreWake;
  bool stopping = false;
  std::thread restorer;
};

tolvek::Result<std::unique_ptr<EventPosterX11>> EventPosterX11::connect(const std::string& display,
                                                                        InputClock& clock) {
  using R = tolvek::Result<std::unique_ptr<EventPosterX11>>;
  std::unique_ptr<x11::XcbConnection> conn =
      x11::XcbConnection::open(display.empty() ? nullptr : display.c_str());
  if (!conn) return R::failure("cannot connect to the X server");
  if (!conn->hasExtension(&xcb_test_id)) return R::failure("the X server has no XTEST extension");
  return std::unique_ptr<EventPosterX11>(new EventPosterX11(std::make_unique<Impl>(std::move(conn), clock)));
}

EventPosterX11::EventPosterX11(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
EventPosterX11::~EventPosterX11() = default;

void EventPosterX11::movePointer(int x, int y, std::optional<MouseButton>) {
  // X knows which buttons are held: a move while one is down reaches clients as a drag.
  std::lock_guard lock(impl_->mutex);
  xcb_test_fake_input(impl_->c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, impl_->root, toInt16(x), toInt16(y),
                      0);
}

void EventPosterX11::button(MouseButton b, bool down, int64_t) {
  std::lock_guard lock(impl_->mutex);
  xcb_test_fake_input(impl_->c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, xButton(b), XCB_CURRENT_TIME,
                      XCB_WINDOW_NONE, 0, 0, 0);
}

void EventPosterX11::scrollLines(int32_t vertical, int32_t horizontal) {
  // Wheel lines are clicks of buttons 4/5 (up/down) and 6/7 (left/right).
  std::lock_guard lock(impl_->mutex);
  auto clicks = [&](int32_t amount, uint8_t positive, uint8_t negative) {
    uint8_t button = amount > 0 ? positive : negative;
    for (int32_t i = 0; i < std::abs(amount); ++i) {
      xcb_test_fake_input(impl_->c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
      xcb_test_fake_input(impl_->c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    }
  };
  clicks(vertical, 4, 5);
  clicks(horizontal, 6, 7);
}

void EventPosterX11::key(uint32_t keysym, bool down) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->drainEvents();
    impl_->key(keysym, down);
  }
  impl_->restoreWake.notify_one();
}

void EventPosterX11::typeCharacters(std::u32string_view characters) {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->drainEvents();
    for (char32_t cp : characters) {
      bool newlineAfterReturn = cp == U'\n' && impl_->lastWasCarriageReturn;
      impl_->lastWasCarriageReturn = cp == U'\r';
      if (newlineAfterReturn) continue;  // CR LF is one Return
      uint32_t keysym = keysymForCharacter(cp);
      if (keysym == 0) continue;
      impl_->type(keysym);
    }
  }
  impl_->restoreWake.notify_one();
}

std::optional<std::string> EventPosterX11::switchDesktop(DesktopMove move) {
  if (move == DesktopMove::overview) {
    key(kSuperL, true);
    key(kSuperL, false);
    return std::nullopt;
  }
  std::lock_guard lock(impl_->mutex);
  xcb_connection_t* c = impl_->c;
  std::optional<uint32_t> count = cardinalProperty(c, impl_->root, impl_->netNumberOfDesktops);
  std::optional<uint32_t> current = cardinalProperty(c, impl_->root, impl_->netCurrentDesktop);
  if (!count || !current) return "the window manager publishes no _NET_CURRENT_DESKTOP";
  // Like Spaces, desktops do not wrap around at either end.
  if (move == DesktopMove::previous && *current == 0) return std::nullopt;
  if (move == DesktopMove::next && *current + 1 >= *count) return std::nullopt;
  uint32_t target = move == DesktopMove::previous ? *current - 1 : *current + 1;

  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = impl_->root;
  event.type = impl_->netCurrentDesktop;
  event.data.data32[0] = target;
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, impl_->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  return std::nullopt;
}

CopyShortcut EventPosterX11::copyShortcut() {
  std::lock_guard lock(impl_->mutex);
  xcb_connection_t* c = impl_->c;
  xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  xcb_window_t window = focus ? focus->focus : xcb_window_t{XCB_WINDOW_NONE};
  free(focus);
  // The focus may sit on a child of the application's top-level window, which holds WM_CLASS.
  for (int depth = 0; depth < 32 && window != XCB_WINDOW_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT &&
                      window != impl_->root;
       ++depth) {
    if (std::optional<std::pair<std::string, std::string>> names = windowClass(c, window, impl_->wmClass)) {
      return copyShortcutForWindowClass(names->first, names->second);
    }
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    window = tree ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
    free(tree);
  }
  return CopyShortcut::controlC;
}

void EventPosterX11::flush() {
  std::lock_guard lock(impl_->mutex);
  xcb_flush(impl_->c);
}

}  // namespace kestrune
