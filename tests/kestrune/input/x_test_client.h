#pragma once
// A small X client for the input integration tests: one focused window covering the screen that
// records the pointer, button and key events it receives (keys read back through the keyboard map
// as it stands when the event is handled, the way clients do), and that can own CLIPBOARD, answer
// text requests (incrementally when large) and copy a "selection" when it sees Control-C. It can
// also play a window manager that publishes desktops.
#include <xcb/xcb.h>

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
    uint32_t keysym = 0;  // for keys: column 0 of the map when the event was handled
  };

  explicit XTestClient(const std::string& display) {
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
  // The characters of all key presses so far (keysyms read back as Unicode).
  std::u32string typed() const {
    std::u32string out;
    for (const Event& e : ofType(XCB_KEY_PRESS)) {
      uint32_t k = e.keysym;
      if ((k & 0xff000000u) == 0x01000000u) {
        out.push_back(static_cast<char32_t>(k & 0xffffffu));
      } else if ((k >= 0x20 && k <= 0x7e) || (k >= 0xa0 && k <= 0xff)) {
        out.push_back(static_cast<char32_t>(k));
      } else if (k == 0xff0d) {
        out.push_back(U'\n');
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

  void loadKeymap() { keymap_ = keymapNow(&perKeycode_); }

  uint32_t keysymOf(uint8_t keycode) const {
    size_t row = static_cast<size_t>(keycode - xcb_get_setup(c_)->min_keycode) * perKeycode_;
    return row < keymap_.size() ? keymap_[row] : 0;
  }

  void loop() {
    while (xcb_generic_event_t* ev = xcb_wait_for_event(c_)) {
      uint8_t type = ev->response_type & 0x7f;
      bool stop = false;
      switch (type) {
        case XCB_MAPPING_NOTIFY:
          // Read the map now, as clients do when they are told it changed; a busy one takes longer.
          if (int us = mapReadDelayMicros_.load()) std::this_thread::sleep_for(std::chrono::microseconds(us));
          loadKeymap();
          break;
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
          auto* e = reinterpret_cast<xcb_key_press_event_t*>(ev);
          record({type, e->detail, e->root_x, e->root_y, e->state, e->time, keysymOf(e->detail)});
          if (type == XCB_KEY_PRESS && keysymOf(e->detail) == 'c' && (e->state & XCB_MOD_MASK_CONTROL))
            copySelection();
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
      text = clipboardText_;
      offerText = offerText_;
    }
    xcb_atom_t property = r->property == XCB_ATOM_NONE ? r->target : r->property;
    bool answered = false;
    if (r->target == targets_) {
      xcb_atom_t list[] = {targets_, offerText ? utf8_ : static_cast<xcb_atom_t>(XCB_ATOM_BITMAP)};
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, r->requestor, property, XCB_ATOM_ATOM, 32, 2, list);
      answered = true;
    } else if (r->target == utf8_ && offerText) {
      if (text.size() > kChunk) {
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
  uint8_t perKeycode_ = 1;
  std::vector<uint32_t> keymap_;  // reader thread only (after construction)

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::vector<uint32_t> desktopRequests_;
  std::string clipboardText_;
  std::optional<std::string> selection_;
  bool offerText_ = true;
  std::map<std::pair<xcb_window_t, xcb_atom_t>, Transfer> transfers_;
  std::atomic<int> requests_{0};
  std::atomic<int> mapReadDelayMicros_{0};
  std::thread reader_;
};

}  // namespace inputtest
