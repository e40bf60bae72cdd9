// The virtual display as a RandR 1.5 monitor without outputs at the top-left of the screen.
// RRSetMonitor is built by hand: libxcb-randr 1.15's xcb_randr_set_monitor sends bytes it
// never initialised.
#include "kestrune/shims/virtual_display_shim.h"

#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/platform/x11/randr_monitors.h"
#include "kestrune/platform/x11/xcb_connection.h"

namespace {

using kestrune::x11::RandrMonitor;
using kestrune::x11::XcbConnection;
using kestrune::x11::XcbReply;

constexpr uint32_t kWidthMm = 500;
constexpr uint32_t kHeightMm = 281;

// Where a grown screen's earlier size is kept: on the root window, which lives as long as the
// X server, so a host that was killed still finds it at its next start. CARDINAL[6]: the
// earlier width, height, width and height in mm, then the size we grew it to.
constexpr const char* kScreenSizeRecord = "_ORVANE_SCREEN_SIZE_BEFORE";

// The one virtual display of the process: the connection that made it, and its name atom.
std::unique_ptr<XcbConnection> gConnection;
uint32_t gDisplayID = 0;

void report(char* error, size_t errorSize, const std::string& text) {
  if (error == nullptr || errorSize == 0) return;
  std::snprintf(error, errorSize, "%s", text.c_str());
}

// RRSetMonitor: 8-byte request head, then the 24-byte MONITORINFO, then its outputs.
// Name, primary flag, geometry and outputs come from `m`.
bool setMonitor(XcbConnection& conn, const RandrMonitor& m, uint8_t* errorCode) {
  const auto& outputs = m.outputs;
  std::vector<uint8_t> request(32 + 4 * outputs.size(), 0);
  auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&request[at], &v, 2); };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&request[at], &v, 4); };
  // Bytes 0-3 (opcodes, length) are filled in by xcb_send_request.
  put32(4, conn.root());
  put32(8, m.name);
  request[12] = m.primary ? 1 : 0;
  request[13] = 0;  // automatic: only the server makes those
  put16(14, static_cast<uint16_t>(outputs.size()));
  put16(16, static_cast<uint16_t>(m.x));
  put16(18, static_cast<uint16_t>(m.y));
  put16(20, m.width);
  put16(22, m.height);
  put32(24, m.widthMm);
  put32(28, m.heightMm);
  for (size_t i = 0; i < outputs.size(); ++i) put32(32 + 4 * i, outputs[i]);

  xcb_protocol_request_t proto{};
  proto.count = 1;
  proto.ext = &xcb_randr_id;
  proto.opcode = XCB_RANDR_SET_MONITOR;
  proto.isvoid = 1;
  iovec parts[3]{};  // xcb_send_request may use the two entries before ours
  parts[2].iov_base = request.data();
  parts[2].iov_len = request.size();
  xcb_void_cookie_t cookie{xcb_send_request(conn.get(), XCB_REQUEST_CHECKED, &parts[2], &proto)};
  return conn.check(cookie, errorCode);
}

// The server refuses a name it already has, so an existing monitor is deleted first; the grab
// keeps clients from seeing the gap.
bool replaceMonitor(XcbConnection& conn, const RandrMonitor& m, uint8_t* errorCode) {
  xcb_grab_server(conn.get());
  conn.check(xcb_randr_delete_monitor_checked(conn.get(), conn.root(), m.name));  // BadName when none: fine
  const bool ok = setMonitor(conn, m, errorCode);
  xcb_ungrab_server(conn.get());
  conn.flush();
  return ok;
}

// The root window's size now (the connection's setup keeps the size it was opened with).
std::pair<uint16_t, uint16_t> currentScreenSize(XcbConnection& conn) {
  XcbReply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(conn.get(), xcb_get_geometry(conn.get(), conn.root()), nullptr));
  if (!geometry) return {conn.screen().width_in_pixels, conn.screen().height_in_pixels};
  return {geometry->width, geometry->height};
}

void recordScreenSize(XcbConnection& conn, uint16_t grownWidth, uint16_t grownHeight) {
  const xcb_atom_t record = conn.internAtom(kScreenSizeRecord);
  if (record == XCB_ATOM_NONE) return;
  XcbReply<xcb_get_property_reply_t> existing(xcb_get_property_reply(
      conn.get(), xcb_get_property(conn.get(), 0, conn.root(), record, XCB_ATOM_CARDINAL, 0, 6), nullptr));
  if (existing && existing->value_len > 0) return;  // the size before our first growth counts
  const xcb_screen_t& screen = conn.screen();
  const uint32_t values[6] = {screen.width_in_pixels,
                              screen.height_in_pixels,
                              screen.width_in_millimeters,
                              screen.height_in_millimeters,
                              grownWidth,
                              grownHeight};
  xcb_change_property(conn.get(), XCB_PROP_MODE_REPLACE, conn.root(), record, XCB_ATOM_CARDINAL, 32, 6,
                      values);
}

// Gives the screen back the size it had before we grew it, unless someone resized it since.
// The record is used up either way.
bool restoreScreenSize(XcbConnection& conn) {
  const xcb_atom_t record = conn.internAtom(kScreenSizeRecord, /*onlyIfExists=*/true);
  if (record == XCB_ATOM_NONE) return false;
  XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      conn.get(), xcb_get_property(conn.get(), 1, conn.root(), record, XCB_ATOM_CARDINAL, 0, 6), nullptr));
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 24) return false;
  uint32_t v[6];
  std::memcpy(v, xcb_get_property_value(reply.get()), sizeof v);
  const auto [width, height] = currentScreenSize(conn);
  if (width != v[4] || height != v[5] || v[0] == 0 || v[1] == 0 || v[0] > 32767 || v[1] > 32767) return false;
  return conn.check(xcb_randr_set_screen_size_checked(conn.get(), conn.root(), static_cast<uint16_t>(v[0]),
                                                      static_cast<uint16_t>(v[1]), v[2], v[3]));
}

// An all-dark desktop may have shrunk below the display's size; grow it when the server allows.
void makeRoomFor(XcbConnection& conn, uint16_t width, uint16_t height) {
  const xcb_screen_t& screen = conn.screen();
  if (screen.width_in_pixels >= width && screen.height_in_pixels >= height) return;
  xcb_connection_t* c = conn.get();
  XcbReply<xcb_randr_get_screen_size_range_reply_t> range(
      xcb_randr_get_screen_size_range_reply(c, xcb_randr_get_screen_size_range(c, conn.root()), nullptr));
  if (!range) return;
  const uint16_t w = std::min<uint16_t>(std::max(screen.width_in_pixels, width), range->max_width);
  const uint16_t h = std::min<uint16_t>(std::max(screen.height_in_pixels, height), range->max_height);
  const uint32_t mmW =
      screen.width_in_pixels ? screen.width_in_millimeters * w / screen.width_in_pixels : kWidthMm;
  const uint32_t mmH =
      screen.height_in_pixels ? screen.height_in_millimeters * h / screen.height_in_pixels : kHeightMm;
  if (conn.check(xcb_randr_set_screen_size_checked(c, conn.root(), w, h, mmW, mmH)))
    recordScreenSize(conn, w, h);
}

}  // namespace

extern "C" uint32_t KTNVirtualDisplayCreate(uint32_t width, uint32_t height, uint64_t /*serialNumber*/,
                                            const char* name, char* error, size_t errorSize) {
  if (gConnection) return gDisplayID;
  if (name == nullptr || *name == '\0' || width == 0 || height == 0 || width > 32767 || height > 32767) {
    report(error, errorSize, "invalid virtual display description");
    return 0;
  }
  auto conn = XcbConnection::open();
  if (!conn) {
    report(error, errorSize, "cannot open the X display");
    return 0;
  }
  if (!conn->randrAtLeast(1, 5)) {
    report(error, errorSize, "X server lacks RandR 1.5 monitors");
    return 0;
  }
  const xcb_atom_t atom = conn->internAtom(name);
  if (atom == XCB_ATOM_NONE) {
    report(error, errorSize, "cannot intern the display name");
    return 0;
  }
  makeRoomFor(*conn, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  RandrMonitor monitor;
  monitor.name = atom;
  monitor.width = static_cast<uint16_t>(width);
  monitor.height = static_cast<uint16_t>(height);
  monitor.widthMm = kWidthMm;
  monitor.heightMm = kHeightMm;
  uint8_t code = 0;
  // A monitor of that name left behind by a process that died is taken over.
  if (!replaceMonitor(*conn, monitor, &code)) {
    report(error, errorSize, "RRSetMonitor failed (X error " + std::to_string(code) + ")");
    return 0;
  }
  gConnection = std::move(conn);
  gDisplayID = atom;
  return gDisplayID;
}

extern "C" void KTNVirtualDisplayDestroy(void) {
  if (!gConnection) return;
  // Best effort: a server that has gone took the monitor with it.
  gConnection->check(xcb_randr_delete_monitor_checked(gConnection->get(), gConnection->root(), gDisplayID));
  restoreScreenSize(*gConnection);
  gConnection.reset();
  gDisplayID = 0;
}

extern "C" bool KTNVirtualDisplayRemoveLeftover(const char* name) {
  if (gConnection || name == nullptr || *name == '\0') return false;
  auto conn = XcbConnection::open();
  if (!conn || !conn->randrAtLeast(1, 5)) return false;
  bool removed = false;
  const xcb_atom_t atom = conn->internAtom(name, /*onlyIfExists=*/true);
  if (atom != XCB_ATOM_NONE) {
    if (auto monitors = kestrune::x11::queryRandrMonitors(*conn)) {
      const bool present = std::any_of(monitors->begin(), monitors->end(),
                                       [atom](const RandrMonitor& m) { return m.name == atom; });
      removed = present && conn->check(xcb_randr_delete_monitor_checked(conn->get(), conn->root(), atom));
    }
  }
  // Also when the monitor went with a server-side reset, the screen may still be grown.
  removed = restoreScreenSize(*conn) || removed;
  conn->flush();
  return removed;
}

extern "C" bool KTNVirtualDisplayIsActive(void) { return gConnection != nullptr; }

extern "C" uint32_t KTNVirtualDisplayCurrentID(void) { return gDisplayID; }

extern "C" bool KTNConfigureMirror(uint32_t displayID, uint32_t mirroredDisplayID) {
  auto conn = XcbConnection::open();
  if (!conn) return false;
  auto monitors = kestrune::x11::queryRandrMonitors(*conn);
  if (!monitors) return false;
  auto find = [&](uint32_t id) {
    return std::find_if(monitors->begin(), monitors->end(),
                        [id](const RandrMonitor& m) { return m.name == id; });
  };
  auto display = find(displayID);
  auto mirrored = find(mirroredDisplayID);
  if (display == monitors->end() || mirrored == monitors->end() || display == mirrored) return false;
  RandrMonitor moved = *display;
  moved.x = mirrored->x;
  moved.y = mirrored->y;
  moved.width = mirrored->width;
  moved.height = mirrored->height;
  return replaceMonitor(*conn, moved, nullptr);
}
