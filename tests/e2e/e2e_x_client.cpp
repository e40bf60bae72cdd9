// An X client for the browser end-to-end tests, driven over stdin/stdout with one JSON object per
// line. It is the focused full-screen window that records what the host injects (keys read back
// through the keyboard map, buttons, the pointer), draws coloured rectangles for the video checks
// and copies its "selection" to CLIPBOARD on Control-C.
//   {"cmd":"rect","x","y","w","h","rgb"}        -> {"ok":true}
//   {"cmd":"pointer"}                           -> {"x","y"}   (root coordinates)
//   {"cmd":"typed"}                             -> {"text"}    (characters of all key presses)
//   {"cmd":"buttons"}                           -> {"buttons":[{"press","button","x","y"}...]}
//   {"cmd":"clear"}                             -> {"ok":true}
//   {"cmd":"clipboard","text","selection"}      -> {"ok":true}
//   {"cmd":"quit"}
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "kestrune/input/x_test_client.h"

namespace {

using nlohmann::json;

std::string utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xe0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

void reply(const json& value) {
  std::cout << value.dump() << std::endl;
}

// Rectangles are child windows with a background colour: the server paints them itself, and
// pointer and key events still reach the recording window.
class Painter {
 public:
  explicit Painter(const char* display) : c_(xcb_connect(display, nullptr)) {
    if (!xcb_connection_has_error(c_)) screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  ~Painter() { xcb_disconnect(c_); }
  bool ok() const { return screen_ != nullptr; }

  void rect(xcb_window_t parent, int x, int y, int w, int h, uint32_t rgb) {
    const xcb_window_t win = xcb_generate_id(c_);
    const uint32_t values[] = {rgb};  // 24-bit TrueColor: the pixel is 0xRRGGBB
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, win, parent, static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_map_window(c_, win);
    sync();
  }

  std::pair<int, int> pointer() {
    auto* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, screen_->root), nullptr);
    std::pair<int, int> at{r ? r->root_x : -1, r ? r->root_y : -1};
    free(r);
    return at;
  }

 private:
  void sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_connection_t* c_;
  xcb_screen_t* screen_ = nullptr;
};

}  // namespace

int main() {
  const char* display = std::getenv("DISPLAY");
  if (!display) {
    std::fprintf(stderr, "e2e_x_client: DISPLAY is not set\n");
    return 2;
  }
  inputtest::XTestClient client(display);
  Painter painter(display);
  if (!client.ok() || !painter.ok()) {
    std::fprintf(stderr, "e2e_x_client: cannot connect to %s\n", display);
    return 1;
  }
  reply({{"ready", true}});

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    const json cmd = json::parse(line, nullptr, false);
    const std::string name = cmd.is_object() ? cmd.value("cmd", "") : "";
    if (name == "rect") {
      painter.rect(client.window(), cmd.at("x"), cmd.at("y"), cmd.at("w"), cmd.at("h"), cmd.at("rgb"));
      reply({{"ok", true}});
    } else if (name == "pointer") {
      const auto [x, y] = painter.pointer();
      reply({{"x", x}, {"y", y}});
    } else if (name == "typed") {
      reply({{"text", utf8(client.typed())}});
    } else if (name == "buttons") {
      json out = json::array();
      for (const auto& e : client.events()) {
        if (e.type != XCB_BUTTON_PRESS && e.type != XCB_BUTTON_RELEASE) continue;
        out.push_back({{"press", e.type == XCB_BUTTON_PRESS}, {"button", e.detail}, {"x", e.rootX}, {"y", e.rootY}});
      }
      reply({{"buttons", out}});
    } else if (name == "clear") {
      client.clearEvents();
      reply({{"ok", true}});
    } else if (name == "clipboard") {
      client.ownClipboard(cmd.at("text"), cmd.at("selection").get<std::string>());
      reply({{"ok", true}});
    } else if (name == "quit") {
      break;
    } else {
      reply({{"error", "unknown command: " + line}});
    }
  }
  return 0;
}
