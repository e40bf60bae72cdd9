// X11 frames: MIT-SHM GetImage of the display's rectangle of the root window (plain GetImage
// where shared memory is unavailable), the XFixes cursor image blended in, libyuv to I420.
// With DAMAGE, only the rectangles the server reports as drawn (and where the pointer was and
// is) are read and converted into a persistent I420 frame; an unchanged screen costs one
// pointer request a frame. Every buffer is made once in open(); a frame allocates only xcb's
// small reply structs.
#include <libyuv.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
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

// A rectangle in display coordinates; empty when w or h is 0.
struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  int64_t area() const { return empty() ? 0 : static_cast<int64_t>(w) * h; }
  // Clipped to [0, width) x [0, height) and widened to even edges, as 4:2:0 needs.
  Rect evenWithin(int width, int height) const {
    const int left = std::clamp(x, 0, width) & ~1;
    const int top = std::clamp(y, 0, height) & ~1;
    const int right = std::min((std::clamp(x + w, 0, width) + 1) & ~1, width);
    const int bottom = std::min((std::clamp(y + h, 0, height) + 1) & ~1, height);
    return {left, top, right - left, bottom - top};
  }
  Rect united(const Rect& o) const {
    if (empty()) return o;
    if (o.empty()) return *this;
    const int left = std::min(x, o.x), top = std::min(y, o.y);
    return {left, top, std::max(x + w, o.x + o.w) - left, std::max(y + h, o.y + o.h) - top};
  }
};

// Damage lists longer than this, or covering less than half their bounding box no more, are read
// as that one box: a request per rectangle costs more than the pixels in between.
constexpr size_t kMaxRects = 16;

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
    if (!conn_->hasError()) {
      if (damage_ != 0) xcb_damage_destroy(conn_->get(), damage_);
      if (region_ != 0) xcb_xfixes_destroy_region(conn_->get(), region_);
      if (segment_ != 0) xcb_shm_detach(conn_->get(), segment_);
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

  const I420FrameView* grab(int64_t timestampNs, bool* changed) override {
    xcb_connection_t* c = conn_->get();
    x11::XcbErrorSlot error;

    // Notices sent before this read are covered by it; any that arrive from here on may be
    // newer, and wake the capture thread again (at worst for nothing). Without a notice the
    // damage is empty: a still screen costs the pointer request alone.
    drainEvents();
    const bool damaged = damageNotified_;
    damageNotified_ = false;
    xcb_xfixes_get_cursor_image_cookie_t cursorCookie{};
    if (cursor_) cursorCookie = xcb_xfixes_get_cursor_image(c);
    // Damage up to now moves into our region and is cleared; whatever is drawn while we read
    // shows up next time.
    xcb_xfixes_fetch_region_cookie_t damageCookie{};
    const bool incremental = damage_ != 0 && valid_;
    // A full read empties the damage too: notices only come when it turns from empty to not.
    if (damage_ != 0 && (damaged || !incremental)) xcb_damage_subtract(c, damage_, XCB_NONE, region_);
    if (incremental && damaged) damageCookie = xcb_xfixes_fetch_region(c, region_);
    x11::XcbReply<xcb_xfixes_get_cursor_image_reply_t> cursor;
    if (cursor_) cursor.reset(xcb_xfixes_get_cursor_image_reply(c, cursorCookie, error.out()));
    x11::XcbReply<xcb_xfixes_fetch_region_reply_t> region;
    if (incremental && damaged) region.reset(xcb_xfixes_fetch_region_reply(c, damageCookie, error.out()));
    drainEvents();

    bool ok = true;
    bool any = true;
    if (incremental && (region || !damaged)) {
      std::vector<Rect>& dirty = dirty_;
      dirty.clear();
      if (region) {
        const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(region.get());
        const int count = xcb_xfixes_fetch_region_rectangles_length(region.get());
        for (int i = 0; i < count; ++i) {
          addDirty(Rect{rects[i].x - x_, rects[i].y - y_, rects[i].width, rects[i].height});
        }
      }
      const Rect pointerNow = cursor ? cursorRect(*cursor) : Rect{};
      if (cursor && cursorMoved(*cursor)) {
        addDirty(lastPointer_);
        addDirty(pointerNow);
      }
      any = !dirty.empty();
      if (any) ok = readRects(cursor.get());
      if (ok) rememberCursor(cursor.get(), pointerNow);
    } else {
      ok = readAll(cursor.get());
      if (ok) {
        rememberCursor(cursor.get(), cursor ? cursorRect(*cursor) : Rect{});
        valid_ = true;
      }
    }
    if (!ok) {
      // What was damaged is lost with this read: the next one reads everything.
      valid_ = false;
      return nullptr;
    }
    if (changed) *changed = any;
    view_.timestampNs = timestampNs;
    return &view_;
  }

  bool lost() const override { return conn_->hasError(); }

  int changeFd() const override { return damage_ != 0 ? conn_->fileDescriptor() : -1; }

  bool changePending() override {
    drainEvents();
    return damageNotified_;
  }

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
    // Partial reads need shared memory (plain GetImage of many rectangles costs more than it
    // saves) and no scaling; without them every frame is read whole.
    if (segment_ != 0 && !scaling_ && cursor_) watchDamage();
    // Its far corner read proves the rectangle is readable at all (plain GetImage fails the same
    // way); the first frame, read whole, is left to the capture thread.
    return readableCorner();
  }

  bool readableCorner() {
    xcb_connection_t* c = conn_->get();
    x11::XcbErrorSlot error;
    const auto x = static_cast<int16_t>(x_ + srcWidth_ - 2);
    const auto y = static_cast<int16_t>(y_ + srcHeight_ - 2);
    if (segment_ != 0) {
      x11::XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
          c, xcb_shm_get_image(c, conn_->root(), x, y, 2, 2, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
          error.out()));
      return reply != nullptr;
    }
    x11::XcbReply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, conn_->root(), x, y, 2, 2, ~0u),
                            error.out()));
    return reply != nullptr;
  }

  void watchDamage() {
    xcb_connection_t* c = conn_->get();
    if (!conn_->hasExtension(&xcb_damage_id)) return;
    x11::XcbReply<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    if (!version || (version->major_version < 1 || (version->major_version == 1 && version->minor_version < 1))) {
      return;
    }
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    if (!conn_->check(xcb_xfixes_create_region_checked(c, region, 0, nullptr))) return;
    region_ = region;
    const xcb_damage_damage_t damage = xcb_generate_id(c);
    // One event when the damage goes from empty to not: it wakes the capture thread, the
    // rectangles are fetched with the frame.
    if (!conn_->check(xcb_damage_create_checked(c, damage, conn_->root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY))) {
      return;
    }
    damage_ = damage;
    damageEvent_ = xcb_get_extension_data(c, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
  }

  void drainEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_->get())) {
      if ((event->response_type & 0x7f) == damageEvent_) damageNotified_ = true;
      std::free(event);
    }
  }

  void addDirty(const Rect& r) {
    const Rect even = r.evenWithin(srcWidth_, srcHeight_);
    if (!even.empty()) dirty_.push_back(even);
  }

  Rect cursorRect(const xcb_xfixes_get_cursor_image_reply_t& cursor) const {
    return {cursor.x - cursor.xhot - x_, cursor.y - cursor.yhot - y_, cursor.width, cursor.height};
  }

  bool cursorMoved(const xcb_xfixes_get_cursor_image_reply_t& cursor) const {
    return cursor.x != lastCursorX_ || cursor.y != lastCursorY_ || cursor.cursor_serial != lastCursorSerial_;
  }

  void rememberCursor(const xcb_xfixes_get_cursor_image_reply_t* cursor, const Rect& where) {
    if (!cursor) return;
    lastCursorX_ = cursor->x;
    lastCursorY_ = cursor->y;
    lastCursorSerial_ = cursor->cursor_serial;
    lastPointer_ = where;
  }

  // Reads and converts the dirty rectangles, one request each, or their bounding box.
  bool readRects(const xcb_xfixes_get_cursor_image_reply_t* cursor) {
    Rect box;
    int64_t area = 0;
    for (const Rect& r : dirty_) {
      box = box.united(r);
      area += r.area();
    }
    if (dirty_.size() > kMaxRects || area * 2 > box.area()) {
      dirty_.assign(1, box);
    }
    for (const Rect& r : dirty_) {
      if (!readRect(r, cursor)) return false;
    }
    return true;
  }

  bool readRect(const Rect& r, const xcb_xfixes_get_cursor_image_reply_t* cursor) {
    xcb_connection_t* c = conn_->get();
    x11::XcbErrorSlot error;
    auto cookie = xcb_shm_get_image(c, conn_->root(), static_cast<int16_t>(x_ + r.x), static_cast<int16_t>(y_ + r.y),
                                    static_cast<uint16_t>(r.w), static_cast<uint16_t>(r.h), ~0u,
                                    XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0);
    x11::XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, error.out()));
    if (!reply) return false;
    auto* pixels = static_cast<uint8_t*>(shmAddr_);
    const int stride = r.w * 4;
    if (cursor) blendCursor(pixels, stride, r.w, r.h, *cursor, x_ + r.x, y_ + r.y);
    libyuv::ARGBToI420(pixels, stride, out_.y.data() + static_cast<size_t>(r.y) * out_.width + r.x, out_.width,
                       out_.u.data() + static_cast<size_t>(r.y / 2) * (out_.width / 2) + r.x / 2, out_.width / 2,
                       out_.v.data() + static_cast<size_t>(r.y / 2) * (out_.width / 2) + r.x / 2, out_.width / 2,
                       r.w, r.h);
    return true;
  }

  bool readAll(const xcb_xfixes_get_cursor_image_reply_t* cursor) {
    xcb_connection_t* c = conn_->get();
    x11::XcbErrorSlot error;
    uint8_t* pixels = nullptr;
    x11::XcbReply<xcb_get_image_reply_t> plainImage;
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
    if (pixels == nullptr) return false;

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
    return true;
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

  // Incremental reads: out_ holds the whole display as of the last successful grab.
  xcb_damage_damage_t damage_ = 0;
  xcb_xfixes_region_t region_ = 0;
  uint8_t damageEvent_ = 0;
  bool damageNotified_ = false;
  bool valid_ = false;
  std::vector<Rect> dirty_;
  int16_t lastCursorX_ = 0;
  int16_t lastCursorY_ = 0;
  uint32_t lastCursorSerial_ = 0;
  Rect lastPointer_;
};

}  // namespace

std::variant<std::unique_ptr<CaptureEngine::Grabber>, CaptureError> CaptureEngine::Grabber::open(
    const DisplayManager::PlatformDisplay& display, Size size) {
  return X11Grabber::open(display, size);
}

}  // namespace kestrune
