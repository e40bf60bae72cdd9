// X11 frames: MIT-SHM GetImage of the display's rectangle of the root window (plain GetImage
// where shared memory is unavailable), the XFixes cursor image blended in, libyuv to I420.
// Every buffer is made once in open(); a frame allocates only xcb's small reply structs.
#include <libyuv.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <vector>

#include "kestrune/media/capture_engine_grabber.h"
#include "kestrune/platform/x11/xcb_connection.h"

namespace kestrune {
namespace {

struct Planes {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, u, v;
  void allocate(int w, int h) {
    width = w;
    height = h;
    y.resize(static_cast<size_t>(w) * h);
    u.resize(static_cast<size_t>(w / 2) * (h / 2));
    v.resize(u.size());
  }
};

// Premultiplied ARGB cursor over BGRx pixels (both little-endian 32-bit words).
void blendCursor(uint8_t* pixels, int stride, int width, int height,
                 const xcb_xfixes_get_cursor_image_reply_t& cursor, int originX, int originY) {
  const uint32_t* image = xcb_xfixes_get_cursor_image_cursor_image(&cursor);
  const int left = cursor.x - cursor.xhot - originX;
  const int top = cursor.y - cursor.yhot - originY;
  for (int row = std::max(0, -top); row < cursor.height && top + row < height; ++row) {
    uint8_t* dst = pixels + static_cast<ptrdiff_t>(top + row) * stride;
    for (int col = std::max(0, -left); col < cursor.width && left + col < width; ++col) {
      const uint32_t argb = image[row * cursor.width + col];
      const uint32_t alpha = argb >> 24;
      if (alpha == 0) continue;
      uint8_t* px = dst + static_cast<ptrdiff_t>(left + col) * 4;
      for (int c = 0; c < 3; ++c) {
        const uint32_t src = (argb >> (8 * c)) & 0xff;
        px[c] = static_cast<uint8_t>(std::min<uint32_t>(255, src + px[c] * (255 - alpha) / 255));
      }
    }
  }
}

class X11Grabber final : public CaptureEngine::Grabber {
 public:
  ~X11Grabber() override {
    if (segment_ != 0 && !conn_->hasError()) {
      xcb_shm_detach(conn_->get(), segment_);
      conn_->flush();
    }
    if (shmAddr_ != nullptr) shmdt(shmAddr_);
  }

  static std::variant<std::unique_ptr<Grabber>, CaptureError> open(
      const DisplayManager::PlatformDisplay& display, CaptureEngine::Size size) {
    auto conn = x11::XcbConnection::open();
    if (!conn) return CaptureError::serverUnavailable;
    std::unique_ptr<X11Grabber> g(new X11Grabber(std::move(conn)));
    if (!g->setUp(display, size)) return CaptureError::grabFailed;
    return std::unique_ptr<Grabber>(std::move(g));
  }

  const I420FrameView* grab(int64_t timestampNs) override {
    xcb_connection_t* c = conn_->get();
    x11::XcbErrorSlot error;
    uint8_t* pixels = nullptr;
    x11::XcbReply<xcb_get_image_reply_t> plainImage;

    xcb_xfixes_get_cursor_image_cookie_t cursorCookie{};
    if (cursor_) cursorCookie = xcb_xfixes_get_cursor_image(c);
    if (segment_ != 0) {
      auto cookie =
          xcb_shm_get_image(c, conn_->root(), x_, y_, static_cast<uint16_t>(srcWidth_),
                            static_cast<uint16_t>(srcHeight_), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0);
      x11::XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, error.out()));
      if (reply) pixels = static_cast<uint8_t*>(shmAddr_);
    } else {
      auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, conn_->root(), x_, y_,
                                  static_cast<uint16_t>(srcWidth_), static_cast<uint16_t>(srcHeight_), ~0u);
      plainImage.reset(xcb_get_image_reply(c, cookie, error.out()));
      if (plainImage && xcb_get_image_data_length(plainImage.get()) >= srcWidth_ * srcHeight_ * 4) {
        pixels = xcb_get_image_data(plainImage.get());
      }
    }
    x11::XcbReply<xcb_xfixes_get_cursor_image_reply_t> cursor;
    if (cursor_) cursor.reset(xcb_xfixes_get_cursor_image_reply(c, cursorCookie, error.out()));
    if (pixels == nullptr) return nullptr;

    const int stride = srcWidth_ * 4;
    if (cursor) blendCursor(pixels, stride, srcWidth_, srcHeight_, *cursor, x_, y_);

    Planes& converted = scaling_ ? source_ : out_;
    libyuv::ARGBToI420(pixels, stride, converted.y.data(), converted.width, converted.u.data(),
                       converted.width / 2, converted.v.data(), converted.width / 2, converted.width,
                       converted.height);
    if (scaling_) {
      libyuv::I420Scale(source_.y.data(), source_.width, source_.u.data(), source_.width / 2,
                        source_.v.data(), source_.width / 2, source_.width, source_.height, out_.y.data(),
                        out_.width, out_.u.data(), out_.width / 2, out_.v.data(), out_.width / 2, out_.width,
                        out_.height, libyuv::kFilterBilinear);
    }
    view_.timestampNs = timestampNs;
    return &view_;
  }

  bool lost() const override { return conn_->hasError(); }

 private:
  explicit X11Grabber(std::unique_ptr<x11::XcbConnection> conn) : conn_(std::move(conn)) {}

  bool setUp(const DisplayManager::PlatformDisplay& display, CaptureEngine::Size size) {
    const xcb_screen_t& screen = conn_->screen();
    if (!hasBgrxPixels(screen.root_depth)) return false;

    // Only what lies on the root window can be read; 4:2:0 wants even sizes.
    const int left = std::max(display.x, 0);
    const int top = std::max(display.y, 0);
    const int right = std::min(display.x + display.width, static_cast<int>(screen.width_in_pixels));
    const int bottom = std::min(display.y + display.height, static_cast<int>(screen.height_in_pixels));
    x_ = static_cast<int16_t>(left);
    y_ = static_cast<int16_t>(top);
    srcWidth_ = (right - left) & ~1;
    srcHeight_ = (bottom - top) & ~1;
    if (srcWidth_ < 2 || srcHeight_ < 2 || size.width < 2 || size.height < 2) return false;

    out_.allocate(size.width, size.height);
    if (size.width != srcWidth_ || size.height != srcHeight_) {
      source_.allocate(srcWidth_, srcHeight_);
      scaling_ = true;
    }
    view_ = I420FrameView{out_.width,     out_.height,    out_.y.data(),
                          out_.u.data(),  out_.v.data(),  out_.width,
                          out_.width / 2, out_.width / 2, 0};

    if (conn_->shmAvailable() && !attachShm()) {
      segment_ = 0;
    }
    cursor_ = conn_->xfixesAtLeast(4, 0);
    // A first read proves the rectangle is readable at all (plain GetImage fails the same way).
    return grab(0) != nullptr;
  }

  bool hasBgrxPixels(uint8_t depth) const {
    const xcb_setup_t* setup = xcb_get_setup(conn_->get());
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (depth != 24 && depth != 32)) return false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
      if (it.data->depth == depth) return it.data->bits_per_pixel == 32;
    }
    return false;
  }

  bool attachShm() {
    const size_t bytes = static_cast<size_t>(srcWidth_) * srcHeight_ * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(conn_->get());
    const bool attached =
        conn_->check(xcb_shm_attach_checked(conn_->get(), seg, static_cast<uint32_t>(id), 0));
    // Marked for removal at once: it disappears when both sides have detached, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached) {
      shmdt(addr);
      return false;
    }
    shmAddr_ = addr;
    segment_ = seg;
    return true;
  }

  std::unique_ptr<x11::XcbConnection> conn_;
  int16_t x_ = 0;
  int16_t y_ = 0;
  int srcWidth_ = 0;
  int srcHeight_ = 0;
  xcb_shm_seg_t segment_ = 0;
  void* shmAddr_ = nullptr;
  bool cursor_ = false;
  Planes source_;  // conversion at the source size, only when scaling follows
  bool scaling_ = false;
  Planes out_;
  I420FrameView view_;
};

}  // namespace

std::variant<std::unique_ptr<CaptureEngine::Grabber>, CaptureError> CaptureEngine::Grabber::open(
    const DisplayManager::PlatformDisplay& display, Size size) {
  return X11Grabber::open(display, size);
}

}  // namespace kestrune
