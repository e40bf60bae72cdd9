#pragma once
// A small X client for the input integration tests: one focused window covering the screen that
// records the pointer, button and key events it receives (keys read back through the XKB keymap
// as it stands when the event is handled, with the event's modifiers and layout, the way toolkits
// do), and that can own CLIPBOARD and PRIMARY, answer text requests (incrementally when large)
// and copy a "selection" when it sees Control-C. It can also play a window manager that
// publishes desktops, and carry a window class.
#include <xcb/xcb.h>
// xkb.h names a field `explicit`, which C++ reserves.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace inputtest {

class XTestClient {
 public:
  struct Event {
    uint8_t type = 0;    // XCB_KEY_PRESS, XCB_BUTTON_PRESS, XCB_MOTION_NOTIFY, ...
    uint8_t detail = 0;  // keycode or button
    int16_t rootX = 0, rootY = 0;
    uint16_t state = 0;   // modifier and button masks before the event
    uint32_t time = 0;    // server milliseconds
    uint32_t keysym = 0;  // for keys: what the key typed, read through the map of that moment
  };

  // How the client reads keys: through XKB, as toolkits do, or through the core map alone
  // (first layout, Shift for the second column), as older clients do.
  enum class Keys { xkb, core };

  explicit XTestClient(const std::string& display, Keys keys = Keys::xkb) : keys_(keys) {
    c_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    clipboard_ = atom("CLIPBOARD");
    utf8_ = atom("UTF8_STRING");
    targets_ = atom("TARGETS");
    incr_ = atom("INCR");
    netCurrent_ = atom("_NET_CURRENT_DESKTOP");
    netCount_ = atom("_NET_NUMBER_OF_DESKTOPS");
    wake_ = atom("ORVANE_TEST_WAKE");

    window_ = xcb_generate_id(c_);
    uint32_t values[] = {screen_->black_pixel, 1,
                         XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                             XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                             XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, screen_->width_in_pixels,
                      screen_->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c_, window_);
    sync();
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    if (keys_ == Keys::xkb && !setUpXkb()) return;
    loadKeymap();
    sync();
    ok_ = true;
    reader_ = std::thread([this] { loop(); });
  }

  ~XTestClient() {
    if (reader_.joinable()) {
      xcb_client_message_event_t e{};
      e.response_type = XCB_CLIENT_MESSAGE;
      e.format = 32;
      e.window = window_;
      e.type = wake_;
      xcb_send_event(c_, 0, window_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
      xcb_flush(c_);
      reader_.join();
    }
    xkb_state_unref(xkbState_);
    xkb_keymap_unref(xkbKeymap_);
    xkb_context_unref(xkbContext_);
    if (c_) xcb_disconnect(c_);
  }
  XTestClient(const XTestClient&) = delete;
  XTestClient& operator=(const XTestClient&) = delete;

  bool ok() const { return ok_; }
  xcb_window_t window() const { return window_; }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Makes each re-read of the keyboard map take this much longer, like a busy client.
  void setMapReadDelay(std::chrono::microseconds delay) {
    mapReadDelayMicros_ = static_cast<int>(delay.count());
  }

  // Locks the keyboard to layout `group` (0 is the first), as a layout switcher does.
  void lockGroup(uint8_t group) {
    xcb_xkb_latch_lock_state(c_, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, group, 0, 0, 0);
    sync();
  }

  // Sets the window's WM_CLASS (instance, class), as an application does.
  void setWindowClass(const std::string& instance, const std::string& className) {
    std::string value = instance + '\0' + className + '\0';
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(value.size()), value.data());
    sync();
  }

  void clearEvents() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  // Waits until `done` holds for the recorded events (or 10 s pass); returns whether it held.
  bool waitFor(const std::function<bool(const std::vector<Event>&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done(events_); });
  }
  std::vector<Event> ofType(uint8_t type) const {
    std::vector<Event> out;
    for (const Event& e : events()) {
      if (e.type == type) out.push_back(e);
    }
    return out;
  }
  // Waits until the key presses so far type at least `n` characters (or 10 s pass).
  std::u32string waitForTyped(size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return typedLocked().size() >= n; });
    return typedLocked();
  }
  // The characters of all key presses so far (keysyms read back as Unicode); modifier keys
  // type nothing.
  std::u32string typed() const {
    std::lock_guard lock(mutex_);
    return typedLocked();
  }
  std::u32string typedLocked() const {
    std::u32string out;
    for (const Event& e : events_) {
      if (e.type != XCB_KEY_PRESS) continue;
      if (e.keysym == 0xff0d) {
        out.push_back(U'\n');
      } else if (char32_t ch = xkb_keysym_to_utf32(e.keysym); ch >= 0x20 && ch != 0x7f) {
        out.push_back(ch);
      }
    }
    return out;
  }

  // The keyboard map as the server has it now (keysyms, one row per keycode).
  std::vector<uint32_t> keymapNow(uint8_t* perKeycode) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    auto* reply = xcb_get_keyboard_mapping_reply(
        c_,
        xcb_get_keyboard_mapping(c_, setup->min_keycode,
                                 static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    std::vector<uint32_t> out;
    if (!reply) return out;
    *perKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    out.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
    free(reply);
    return out;
  }

  // Owns CLIPBOARD with `text`. With `copyOnControlC`, a Control-C makes it take the clipboard
  // again with that text, as an editor copying its selection does. `offerText` false answers
  // only with a non-text target, like an image.
  void ownClipboard(std::string text, std::optional<std::string> copyOnControlC = std::nullopt,
                    bool offerText = true) {
    {
      std::lock_guard lock(mutex_);
      clipboardText_ = std::move(text);
      selection_ = std::move(copyOnControlC);
      offerText_ = offerText;
    }
    xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
    sync();
  }
  // Owns PRIMARY with `text`, as a window in which the user selected it.
  void ownPrimary(std::string text) {
    {
      std::lock_guard lock(mutex_);
      primaryText_ = std::move(text);
    }
    xcb_set_selection_owner(c_, window_, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    sync();
  }
  // Answers incremental transfers with chunks of `chunk` bytes forever, never the empty chunk
  // that would end them, like a broken or hostile owner.
  void answerEndlessly(size_t chunk) { endlessChunk_ = chunk; }
  int chunksSent() const { return chunksSent_.load(); }
  int clipboardRequests() const { return requests_.load(); }

  // Plays a window manager with `count` desktops, `current` showing; records desktop requests.
  void publishDesktops(uint32_t count, uint32_t current) {
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &mask);
    setCardinal(netCount_, count);
    setCardinal(netCurrent_, current);
    sync();
  }
  std::vector<uint32_t> desktopRequests() const {
    std::lock_guard lock(mutex_);
    return desktopRequests_;
  }
  bool waitForDesktopRequests(size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return desktopRequests_.size() >= n; });
  }

  void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

 private:
  xcb_atom_t atom(const char* name) {
    auto* r =
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(r);
    return a;
  }

  void setCardinal(xcb_atom_t property, uint32_t value) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, screen_->root, property, XCB_ATOM_CARDINAL, 32, 1, &value);
  }

  bool setUpXkb() {
    if (!xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkbEvent_,
                                     nullptr))
      return false;
    xkbDevice_ = xkb_x11_get_core_keyboard_device_id(c_);
    xkbContext_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                           XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                           XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                           XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    xcb_xkb_select_events_aux(c_, static_cast<xcb_xkb_device_spec_t>(xkbDevice_),
                              XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY, 0, 0,
                              parts, parts, &details);
    return xkbDevice_ >= 0 && xkbContext_;
  }

  void loadKeymap() {
    if (keys_ == Keys::core) {
      coreMap_ = keymapNow(&perKeycode_);
      return;
    }
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(xkbContext_, c_, xkbDevice_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return;
    xkb_state_unref(xkbState_);
    xkb_keymap_unref(xkbKeymap_);
    xkbKeymap_ = keymap;
    xkbState_ = xkb_state_new(keymap);
  }

  // Reads the map now, as clients do when told it changed; a busy one takes longer.
  void reloadAfterChange() {
    if (int us = mapReadDelayMicros_.load()) std::this_thread::sleep_for(std::chrono::microseconds(us));
    loadKeymap();
  }

  // A core event's state holds the modifiers and, in bits 13-14, the layout.
  uint32_t keysymOf(uint8_t keycode, uint16_t state) const {
    if (keys_ == Keys::core) {
      const size_t row = static_cast<size_t>(keycode - xcb_get_setup(c_)->min_keycode) * perKeycode_;
      const size_t shifted = (state & XCB_MOD_MASK_SHIFT) && perKeycode_ > 1 ? 1 : 0;
      if (row + shifted >= coreMap_.size()) return 0;
      return coreMap_[row + shifted] ? coreMap_[row + shifted] : coreMap_[row];
    }
    if (!xkbState_) return 0;
    xkb_state_update_mask(xkbState_, state & 0xff, 0, 0, 0, 0, (state >> 13) & 3);
    return xkb_state_key_get_one_sym(xkbState_, keycode);
  }

  void loop() {
    while (xcb_generic_event_t* ev = xcb_wait_for_event(c_)) {
      uint8_t type = ev->response_type & 0x7f;
      bool stop = false;
      switch (type) {
        case XCB_MAPPING_NOTIFY:
          if (keys_ == Keys::core) reloadAfterChange();  // (XKB clients hear of it below)
          break;
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
          auto* e = reinterpret_cast<xcb_key_press_event_t*>(ev);
          const uint32_t keysym = keysymOf(e->detail, e->state);
          record({type, e->detail, e->root_x, e->root_y, e->state, e->time, keysym});
          if (type == XCB_KEY_PRESS && keysym == 'c' && (e->state & XCB_MOD_MASK_CONTROL)) copySelection();
          break;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
        case XCB_MOTION_NOTIFY: {
          auto* e = reinterpret_cast<xcb_button_press_event_t*>(ev);
          record({type, e->detail, e->root_x, e->root_y, e->state, e->time, 0});
          break;
        }
        case XCB_SELECTION_REQUEST:
          answer(reinterpret_cast<xcb_selection_request_event_t*>(ev));
          break;
        case XCB_PROPERTY_NOTIFY:
          continueIncremental(reinterpret_cast<xcb_property_notify_event_t*>(ev));
          break;
        case XCB_CLIENT_MESSAGE: {
          auto* e = reinterpret_cast<xcb_client_message_event_t*>(ev);
          if (e->type == wake_) {
            stop = true;
          } else if (e->type == netCurrent_) {
            uint32_t target = e->data.data32[0];
            setCardinal(netCurrent_, target);  // a real manager switches and says so
            xcb_flush(c_);
            std::lock_guard lock(mutex_);
            desktopRequests_.push_back(target);
            changed_.notify_all();
          }
          break;
        }
        default:
          if (keys_ == Keys::xkb && type == xkbEvent_) {
            const uint8_t xkbType = reinterpret_cast<const uint8_t*>(ev)[1];
            if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) {
              reloadAfterChange();
            }
          }
          break;
      }
      free(ev);
      if (stop) break;
    }
  }

  void record(const Event& e) {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
    changed_.notify_all();
  }

  void copySelection() {
    std::lock_guard lock(mutex_);
    if (!selection_) return;
    clipboardText_ = *selection_;
    xcb_set_selection_owner(c_, window_, clipboard_, XCB_CURRENT_TIME);
    xcb_flush(c_);
  }

  static constexpr size_t kChunk = 64 * 1024;  // larger answers go incrementally

  void answer(xcb_selection_request_event_t* r) {
    ++requests_;
    std::string text;
    bool offerText;
    {
      std::lock_guard lock(mutex_);
      text = r->selection == XCB_ATOM_PRIMARY ? primaryText_ : clipboardText_;
      offerText = offerText_;
    }
    xcb_atom_t property = r->property == XCB_ATOM_NONE ? r->target : r->property;
    bool answered = false;
    if (r->target == targets_) {
      xcb_atom_t list[] = {targets_, offerText ? utf8_ : static_cast<xcb_atom_t>(XCB_ATOM_BITMAP)};
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, property, XCB_ATOM_ATOM, 32, 2, list);
      answered = true;
    } else if (r->target == utf8_ && offerText) {
      if (text.size() > kChunk || endlessChunk_ > 0) {
        uint32_t size = static_cast<uint32_t>(text.size());
        uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, r->requestor, XCB_CW_EVENT_MASK, &mask);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, property, incr_, 32, 1, &size);
        std::lock_guard lock(mutex_);
        transfers_[{r->requestor, property}] = Transfer{text, 0};
      } else {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, property, utf8_, 8,
                            static_cast<uint32_t>(text.size()), text.data());
      }
      answered = true;
    }
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r->time;
    n.requestor = r->requestor;
    n.selection = r->selection;
    n.target = r->target;
    n.property = answered ? property : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    xcb_send_event(c_, 0, r->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c_);
  }

  void continueIncremental(xcb_property_notify_event_t* e) {
    if (e->state != XCB_PROPERTY_DELETE) return;
    std::lock_guard lock(mutex_);
    auto it = transfers_.find({e->window, e->atom});
    if (it == transfers_.end()) return;
    Transfer& t = it->second;
    if (size_t endless = endlessChunk_.load()) {
      std::string chunk(endless, 'x');
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, e->window, e->atom, utf8_, 8,
                          static_cast<uint32_t>(chunk.size()), chunk.data());
      ++chunksSent_;
      xcb_flush(c_);
      return;
    }
    size_t n = std::min(kChunk, t.text.size() - t.sent);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, e->window, e->atom, utf8_, 8, static_cast<uint32_t>(n),
                        t.text.data() + t.sent);
    t.sent += n;
    if (n == 0) transfers_.erase(it);  // the empty chunk that ends the transfer is out
    xcb_flush(c_);
  }

  struct Transfer {
    std::string text;
    size_t sent = 0;
  };

  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_atom_t clipboard_ = 0, utf8_ = 0, targets_ = 0, incr_ = 0, netCurrent_ = 0, netCount_ = 0, wake_ = 0;
  bool ok_ = false;
  Keys keys_;
  uint8_t perKeycode_ = 1;
  std::vector<uint32_t> coreMap_;  // Keys::core; reader thread only (after construction)
  uint8_t xkbEvent_ = 0;
  int32_t xkbDevice_ = -1;
  xkb_context* xkbContext_ = nullptr;
  xkb_keymap* xkbKeymap_ = nullptr;  // reader thread only (after construction)
  xkb_state* xkbState_ = nullptr;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::vector<uint32_t> desktopRequests_;
  std::string clipboardText_;
  std::string primaryText_;
  std::optional<std::string> selection_;
  bool offerText_ = true;
  std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers_;
  std::atomic<int> requests_{0};
  std::atomic<int> mapReadDelayMicros_{0};
  std::atomic<size_t> endlessChunk_{0};
  std::atomic<int> chunksSent_{0};
  std::thread reader_;
};

}  // namespace inputtest
