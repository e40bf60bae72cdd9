// The moving test pattern of the streaming benchmark: a full-screen window of scrolling colour
// bars, about 30 times a second, with the moment each frame was drawn (CLOCK_REALTIME, milliseconds,
// low 32 bits) written into its top rows as blocks large enough to survive H.264:
//   row 0 (y 0..47):  bit i (most significant first) as block i, white = 1
//   row 1 (y 48..95): the same bits inverted, so a reader can tell a clean frame from a torn one
// Commands on stdin as JSON lines, as the end-to-end rig's X client takes them: {"cmd":"move"}
// (draw, the default), {"cmd":"static"} (stop drawing), {"cmd":"quit"}; each is answered with
// {"ok":true}. Prints {"ready":true} once the window is mapped. DISPLAY names the X server.
#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kBlock = 48;
constexpr int kBits = 32;
constexpr int kBarcodeHeight = 2 * kBlock;
constexpr int kBarWidth = 80;
constexpr int kStepPerFrame = 12;
// A hair faster than the 30 Hz capture: the drawing's phase against the capture tick sweeps every
// 3.3 s, so the wait for the next capture is sampled evenly instead of whatever phase a run began at.
constexpr int64_t kPeriodNs = 33'000'000;

int64_t nowNs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct Painter {
  xcb_connection_t* c;
  xcb_window_t window;
  int width;
  int height;
  std::vector<xcb_gcontext_t> colours;  // bars
  xcb_gcontext_t black;
  xcb_gcontext_t white;

  xcb_gcontext_t gc(xcb_screen_t* screen, uint32_t rgb) {
    xcb_gcontext_t g = xcb_generate_id(c);
    const uint32_t values[] = {rgb, 0};
    xcb_create_gc(c, g, screen->root, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, values);
    return g;
  }

  void frame(int64_t index) {
    // Bars: each a colour of its own so every column changes from one frame to the next.
    const int offset =
        static_cast<int>((index * kStepPerFrame) % (kBarWidth * static_cast<int>(colours.size())));
    std::vector<std::vector<xcb_rectangle_t>> byColour(colours.size());
    for (int x = -offset, i = 0; x < width; x += kBarWidth, ++i) {
      byColour[static_cast<size_t>(i) % colours.size()].push_back(
          {static_cast<int16_t>(x), static_cast<int16_t>(kBarcodeHeight), static_cast<uint16_t>(kBarWidth),
           static_cast<uint16_t>(height - kBarcodeHeight)});
    }
    // A square crossing the bars diagonally, so the motion is not one uniform shift.
    const int side = 240;
    const int sx = static_cast<int>((index * 17) % (width - side));
    const int sy = kBarcodeHeight + static_cast<int>((index * 9) % (height - kBarcodeHeight - side));
    for (size_t k = 0; k < colours.size(); ++k) {
      if (!byColour[k].empty()) {
        xcb_poly_fill_rectangle(c, window, colours[k], static_cast<uint32_t>(byColour[k].size()),
                                byColour[k].data());
      }
    }
    xcb_rectangle_t square{static_cast<int16_t>(sx), static_cast<int16_t>(sy), static_cast<uint16_t>(side),
                           static_cast<uint16_t>(side)};
    xcb_poly_fill_rectangle(c, window, white, 1, &square);

    // The stamp last, as close to the moment it names as possible.
    const uint32_t stamp = static_cast<uint32_t>(nowNs(CLOCK_REALTIME) / 1'000'000);
    std::vector<xcb_rectangle_t> ones, zeros;
    for (int i = 0; i < kBits; ++i) {
      const bool bit = (stamp >> (kBits - 1 - i)) & 1u;
      const auto x = static_cast<int16_t>(i * kBlock);
      xcb_rectangle_t top{x, 0, kBlock, kBlock};
      xcb_rectangle_t bottom{x, kBlock, kBlock, kBlock};
      (bit ? ones : zeros).push_back(top);
      (bit ? zeros : ones).push_back(bottom);
    }
    xcb_poly_fill_rectangle(c, window, white, static_cast<uint32_t>(ones.size()), ones.data());
    xcb_poly_fill_rectangle(c, window, black, static_cast<uint32_t>(zeros.size()), zeros.data());
    // A round trip: the frame is in the framebuffer when this returns.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
};

}  // namespace

int main() {
  int screenIndex = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenIndex);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "pattern: cannot open the display\n");
    return 1;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenIndex; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;

  Painter p{c, xcb_generate_id(c), screen->width_in_pixels, screen->height_in_pixels, {}, 0, 0};
  const uint32_t values[] = {screen->black_pixel, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, p.window, screen->root, 0, 0, static_cast<uint16_t>(p.width),
                    static_cast<uint16_t>(p.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, p.window);
  for (uint32_t rgb : {0xd03030u, 0x30b040u, 0x3050d0u, 0xd0c030u, 0x30c0c0u, 0xb040b0u, 0x808080u, 0xe08020u,
                       0x206040u, 0x602080u, 0xc0c0c0u, 0x404040u}) {
    p.colours.push_back(p.gc(screen, rgb));
  }
  p.black = p.gc(screen, 0x000000);
  p.white = p.gc(screen, 0xffffff);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  std::printf("{\"ready\":true}\n");
  std::fflush(stdout);

  bool moving = true;
  int64_t index = 0;
  int64_t next = nowNs(CLOCK_MONOTONIC);
  std::string pending;
  for (;;) {
    const int64_t wait = next - nowNs(CLOCK_MONOTONIC);
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&in, 1, moving ? static_cast<int>(wait > 0 ? wait / 1'000'000 : 0) : -1);
    if (ready > 0) {
      char buf[256];
      const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      for (size_t eol; (eol = pending.find('\n')) != std::string::npos; pending.erase(0, eol + 1)) {
        const std::string line = pending.substr(0, eol);
        std::printf("{\"ok\":true}\n");
        std::fflush(stdout);
        if (line.find("\"quit\"") != std::string::npos) return 0;
        if (line.find("\"static\"") != std::string::npos) moving = false;
        if (line.find("\"move\"") != std::string::npos && !moving) {
          moving = true;
          next = nowNs(CLOCK_MONOTONIC);
        }
      }
      continue;
    }
    if (!moving) continue;
    // Sleep the sub-millisecond rest so frames keep their schedule.
    const int64_t rest = next - nowNs(CLOCK_MONOTONIC);
    if (rest > 0) {
      timespec ts{0, static_cast<long>(rest)};
      nanosleep(&ts, nullptr);
    }
    p.frame(index++);
    if (xcb_connection_has_error(c)) return 1;
    next += kPeriodNs;
    const int64_t now = nowNs(CLOCK_MONOTONIC);
    if (next < now) next = now;  // after a stall start afresh instead of catching up
  }
  xcb_disconnect(c);
  return 0;
}
