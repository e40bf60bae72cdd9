/*
 * Implements PermissionChecker by probing the X server. Screen capture counts as allowed when a
 * 1x1 GetImage of the root window returns a reply, or failing that a shared-memory GetImage does.
 * Input counts as allowed when XTEST is present and answers a version query. The connection is
 * opened on first use, reused, and replaced once it reports an error.
 */
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "kestrune/platform/x11/xcb_connection.h"
#include "kestrune/system/permission_checker.h"

namespace kestrune {

namespace {

using x11::XcbConnection;
using x11::XcbReply;

class X11PermissionChecker final : public PermissionChecker {
 public:
  explicit X11PermissionChecker(std::string displayName) : displayName_(std::move(displayName)) {}

  bool screenCaptureAccess() override {
    XcbConnection* conn = connection();
    if (!conn) return false;
    // The shared-memory probe, which allocates a segment, runs only when the plain GetImage
    // request fails.
    return canGetImage(*conn) || canShmGetImage(*conn);
  }

  bool accessibilityTrusted() override {
    XcbConnection* conn = connection();
    if (!conn || !conn->hasExtension(&xcb_test_id)) return false;
    XcbReply<xcb_test_get_version_reply_t> version(
        xcb_test_get_version_reply(conn->get(), xcb_test_get_version(conn->get(), 2, 2), nullptr));
    return version != nullptr;
  }

 private:
  // The X server may come and go while the host runs; a broken connection is replaced.
  XcbConnection* connection() {
    if (conn_ && conn_->hasError()) conn_.reset();
    if (!conn_) conn_ = XcbConnection::open(displayName_.empty() ? nullptr : displayName_.c_str());
    return conn_.get();
  }

  static bool canGetImage(XcbConnection& conn) {
    XcbReply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        conn.get(), xcb_get_image(conn.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, conn.root(), 0, 0, 1, 1, ~0u),
        nullptr));
    return image != nullptr;
  }

  static bool canShmGetImage(XcbConnection& conn) {
    if (!conn.shmAvailable()) return false;
    // A 64-byte private segment is plenty for the single pixel read; it is marked for removal at
    // the end whether or not the probe succeeded.
    const int id = shmget(IPC_PRIVATE, 64, IPC_CREAT | 0600);
    if (id < 0) return false;
    bool ok = false;
    const xcb_shm_seg_t seg = xcb_generate_id(conn.get());
    // The read and the detach happen only after a checked, successful attach; the sync after the
    // detach comes before the segment is removed below.
    if (conn.check(xcb_shm_attach_checked(conn.get(), seg, static_cast<uint32_t>(id), 0))) {
      XcbReply<xcb_shm_get_image_reply_t> image(xcb_shm_get_image_reply(
          conn.get(),
          xcb_shm_get_image(conn.get(), conn.root(), 0, 0, 1, 1, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
          nullptr));
      ok = image != nullptr;
      xcb_shm_detach(conn.get(), seg);
      conn.sync();
    }
    shmctl(id, IPC_RMID, nullptr);
    return ok;
  }

  std::string displayName_;
  std::unique_ptr<XcbConnection> conn_;
};

}  // namespace

std::unique_ptr<PermissionChecker> PermissionChecker::forDisplay(std::string displayName) {
  return std::make_unique<X11PermissionChecker>(std::move(displayName));
}

}  // namespace kestrune
