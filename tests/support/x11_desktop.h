#pragma once
// Drives a test X server the way a user or desktop would: RandR monitors (through the xrandr
// tool), switching every CRTC off and on again, coloured windows and the pointer. Independent
// of the code under test on purpose.
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class X11Desktop {
 public:
  explicit X11Desktop(const std::string& display) : display_(display) {
    conn_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(conn_)) return;
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
  }
  ~X11Desktop() {
    for (xcb_window_t w : windows_) xcb_destroy_window(conn_, w);
    xcb_disconnect(conn_);
  }
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  bool ok() const { return screen_ != nullptr; }
  xcb_connection_t* connection() const { return conn_; }
  xcb_window_t root() const { return screen_->root; }

  // Runs the xrandr tool on this server with `args` (several options make one burst of changes).
  bool xrandr(const std::string& args) {
    const std::string cmd = "DISPLAY=" + display_ + " xrandr " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }

  // `xrandr --setmonitor`: outputs is "none" or an output name such as "screen"; a primary
  // monitor gets the '*' prefix.
  bool setMonitor(const std::string& name, int x, int y, int w, int h, const std::string& outputs = "none",
                  bool primary = false) {
    const std::string geometry = std::to_string(w) + "/" + std::to_string(w * 254 / 960) + "x" +
                                 std::to_string(h) + "/" + std::to_string(h * 254 / 960) + "+" +
                                 std::to_string(x) + "+" + std::to_string(y);
    return xrandr("--setmonitor '" + std::string(primary ? "*" : "") + name + "' " + geometry + " " +
                  outputs);
  }
  bool deleteMonitor(const std::string& name) { return xrandr("--delmonitor '" + name + "'"); }

  // Names of the monitors the server lists (all of them, lit or not).
  std::vector<std::string> monitorNames() {
    std::vector<std::string> names;
    auto* reply = xcb_randr_get_monitors_reply(conn_, xcb_randr_get_monitors(conn_, root(), 0), nullptr);
    if (!reply) return names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
      names.push_back(atomName(it.data->name));
    }
    free(reply);
    return names;
  }

  // Switches every active CRTC off, remembering how to switch it on again.
  bool crtcsOff() {
    auto* res = xcb_randr_get_screen_resources_current_reply(
        conn_, xcb_randr_get_screen_resources_current(conn_, root()), nullptr);
    if (!res) return false;
    bool ok = true;
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(res);
    for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(res); ++i) {
      auto* info = xcb_randr_get_crtc_info_reply(
          conn_, xcb_randr_get_crtc_info(conn_, crtcs[i], res->config_timestamp), nullptr);
      if (!info) continue;
      if (info->mode != XCB_NONE) {
        const xcb_randr_output_t* outs = xcb_randr_get_crtc_info_outputs(info);
        saved_.push_back({crtcs[i],
                          info->mode,
                          info->x,
                          info->y,
                          info->rotation,
                          {outs, outs + xcb_randr_get_crtc_info_outputs_length(info)}});
        auto* set = xcb_randr_set_crtc_config_reply(
            conn_,
            xcb_randr_set_crtc_config(conn_, crtcs[i], XCB_CURRENT_TIME, res->config_timestamp, 0, 0,
                                      XCB_NONE, XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
            nullptr);
        ok = ok && set && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
        free(set);
      }
      free(info);
    }
    free(res);
    return ok;
  }

  // Switches the CRTCs of the last crtcsOff() back on.
  bool crtcsOn() {
    auto* res = xcb_randr_get_screen_resources_current_reply(
        conn_, xcb_randr_get_screen_resources_current(conn_, root()), nullptr);
    if (!res) return false;
    bool ok = true;
    for (const auto& c : saved_) {
      auto* set = xcb_randr_set_crtc_config_reply(
          conn_,
          xcb_randr_set_crtc_config(conn_, c.crtc, XCB_CURRENT_TIME, res->config_timestamp, c.x, c.y, c.mode,
                                    c.rotation, static_cast<uint32_t>(c.outputs.size()), c.outputs.data()),
          nullptr);
      ok = ok && set && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
      free(set);
    }
    saved_.clear();
    free(res);
    return ok;
  }

  // An unmanaged window filled with 0xRRGGBB, on top of everything drawn before it.
  void fillRect(int x, int y, int w, int h, uint32_t rgb) {
    const xcb_window_t win = xcb_generate_id(conn_);
    const uint32_t values[] = {rgb, 1};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win, root(), static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(conn_, win);
    windows_.push_back(win);
    sync();
  }

  void warpPointer(int x, int y) {
    xcb_warp_pointer(conn_, XCB_NONE, root(), 0, 0, 0, 0, static_cast<int16_t>(x), static_cast<int16_t>(y));
    sync();
  }

  xcb_atom_t atom(const std::string& name, bool onlyIfExists = true) {
    auto* reply = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, onlyIfExists, static_cast<uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(reply);
    return a;
  }

  std::string atomName(xcb_atom_t atom) {
    auto* reply = xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, atom), nullptr);
    if (!reply) return {};
    std::string name(xcb_get_atom_name_name(reply),
                     static_cast<size_t>(xcb_get_atom_name_name_length(reply)));
    free(reply);
    return name;
  }

  void sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

 private:
  struct SavedCrtc {
    xcb_randr_crtc_t crtc;
    xcb_randr_mode_t mode;
    int16_t x, y;
    uint16_t rotation;
    std::vector<xcb_randr_output_t> outputs;
  };

  std::string display_;
  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  std::vector<xcb_window_t> windows_;
  std::vector<SavedCrtc> saved_;
};

}  // namespace testsupport
