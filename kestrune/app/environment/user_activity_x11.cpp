/*
 * Opens a new X connection for each declaration, resets the screen saver and, when the DPMS
 * extension is present and enabled, forces the monitor on.
 */
#include "kestrune/app/environment/user_activity_x11.h"

#include <xcb/dpms.h>
#include <xcb/xcb.h>

#include "kestrune/platform/x11/xcb_connection.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {

void UserActivityX11::declare(std::string name) {
  const QLoggingCategory& log = tolvek::TVKLog::logger("host-session");
  std::unique_ptr<x11::XcbConnection> conn = x11::XcbConnection::open();
  if (!conn) {
    qCWarning(log, "user activity (%s): no X server to wake", name.c_str());
    return;
  }
  xcb_connection_t* c = conn->get();
  xcb_force_screen_saver(c, XCB_SCREEN_SAVER_RESET);
  if (conn->hasExtension(&xcb_dpms_id)) {
    // Without DPMS enabled, ForceLevel is refused; the screen saver reset is then all there is.
    x11::XcbReply<xcb_dpms_info_reply_t> info(xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr));
    // A missing reply counts as DPMS disabled, and only the screen saver reset applies.
    if (info && info->state) xcb_dpms_force_level(c, XCB_DPMS_DPMS_MODE_ON);
  }
  // Waits until the server has handled the requests above before the connection is dropped at the
  // end of the call.
  conn->sync();
  qCInfo(log, "user activity declared (%s)", name.c_str());
}

}  // namespace kestrune
