/*
 * Lists the RandR 1.5 monitors of the root window and adds to each its atom's name text, an EDID
 * product name, the mode of the CRTC that scans it out and whether it is lit. The monitor request
 * goes out before litCrtcs() runs, so its reply is awaited only after the CRTC queries are done.
 * litCrtcs() takes one snapshot of the active CRTCs, and the final loop matches every monitor
 * against it. Atom names are fetched in a batch, with all requests sent before any reply is read.
 * Lit state combines a matching CRTC with the DPMS answer, which is read once.
 */
#include "kestrune/platform/x11/randr_monitors.h"

#include <xcb/dpms.h>

#include <algorithm>
#include <unordered_map>

#include "kestrune/platform/x11/edid.h"

namespace kestrune::x11 {
namespace {

// An active CRTC: its rectangle on the root, its mode's size with rotation applied (0 when the
// mode id is not among the listed modes), and the outputs it drives.
struct LitCrtc {
  int32_t x, y, width, height;
  uint16_t modeWidth, modeHeight;
  std::vector<xcb_randr_output_t> outputs;
};

// Half-open overlap, so rectangles that only touch don't count. A monitor at x 0 with width 1920
// and a CRTC at x 1920 give 1920 < 0 + 1920, which is false, so there is no overlap.
bool intersects(const RandrMonitor& m, const LitCrtc& c) {
  return m.x < c.x + c.width && c.x < m.x + m.width && m.y < c.y + c.height && c.y < m.y + m.height;
}

std::vector<LitCrtc> litCrtcs(XcbConnection& conn) {
  xcb_connection_t* c = conn.get();
  // Uses the resources the server already has; a failed request yields no CRTCs, so no monitor is
  // found to be lit.
  XcbReply<xcb_randr_get_screen_resources_current_reply_t> res(xcb_randr_get_screen_resources_current_reply(
      c, xcb_randr_get_screen_resources_current(c, conn.root()), nullptr));
  if (!res) return {};

  // Mode id to size, built from the modes listed in the same resources reply.
  std::unordered_map<uint32_t, std::pair<uint16_t, uint16_t>> modeSizes;
  const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(res.get());
  for (int i = 0; i < xcb_randr_get_screen_resources_current_modes_length(res.get()); ++i) {
    modeSizes[modes[i].id] = {modes[i].width, modes[i].height};
  }

  const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(res.get());
  const int crtcCount = xcb_randr_get_screen_resources_current_crtcs_length(res.get());
  // Every CRTC info request is sent before any reply is read, so all of them cost about one round
  // trip. The config timestamp ties them to this resource snapshot.
  std::vector<xcb_randr_get_crtc_info_cookie_t> cookies;
  cookies.reserve(static_cast<size_t>(crtcCount));
  for (int i = 0; i < crtcCount; ++i) {
    cookies.push_back(xcb_randr_get_crtc_info(c, crtcs[i], res->config_timestamp));
  }

  std::vector<LitCrtc> lit;
  for (auto cookie : cookies) {
    XcbReply<xcb_randr_get_crtc_info_reply_t> info(xcb_randr_get_crtc_info_reply(c, cookie, nullptr));
    // Skips failed replies and CRTCs that are off (no mode) or have zero size.
    if (!info || info->mode == XCB_NONE || info->width == 0 || info->height == 0) continue;
    LitCrtc crtc{info->x, info->y, info->width, info->height, 0, 0, {}};
    if (auto it = modeSizes.find(info->mode); it != modeSizes.end()) {
      crtc.modeWidth = it->second.first;
      crtc.modeHeight = it->second.second;
      // A 1920x1080 mode rotated by 90 or 270 becomes 1080x1920, matching the CRTC's on-screen
      // width and height.
      if (info->rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270)) {
        std::swap(crtc.modeWidth, crtc.modeHeight);
      }
    }
    const xcb_randr_output_t* outs = xcb_randr_get_crtc_info_outputs(info.get());
    crtc.outputs.assign(outs, outs + xcb_randr_get_crtc_info_outputs_length(info.get()));
    lit.push_back(std::move(crtc));
  }
  return lit;
}

// The product name in the EDID of the first of `outputs` that publishes one.
std::string productName(XcbConnection& conn, xcb_atom_t edid,
                        const std::vector<xcb_randr_output_t>& outputs) {
  xcb_connection_t* c = conn.get();
  for (xcb_randr_output_t output : outputs) {
    // The base block (128 bytes) holds the name.
    XcbReply<xcb_randr_get_output_property_reply_t> reply(xcb_randr_get_output_property_reply(
        c, xcb_randr_get_output_property(c, output, edid, XCB_GET_PROPERTY_TYPE_ANY, 0, 32, 0, 0), nullptr));
    // The EDID is a byte array. An output without the property has format 0 and is skipped.
    if (!reply || reply->format != 8) continue;
    std::string name =
        edidMonitorName(xcb_randr_get_output_property_data(reply.get()),
                        static_cast<size_t>(xcb_randr_get_output_property_data_length(reply.get())));
    // An empty name (damaged or nameless EDID) moves on to the next output.
    if (!name.empty()) return name;
  }
  return {};
}

}  // namespace

std::optional<std::vector<RandrMonitor>> queryRandrMonitors(XcbConnection& conn) {
  if (!conn.randrAtLeast(1, 5)) return std::nullopt;
  xcb_connection_t* c = conn.get();
  // The third argument asks for active monitors only.
  auto monitorsCookie = xcb_randr_get_monitors(c, conn.root(), 1);
  const std::vector<LitCrtc> crtcs = litCrtcs(conn);
  XcbReply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(c, monitorsCookie, nullptr));
  if (!reply) return std::nullopt;

  std::vector<RandrMonitor> monitors;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t* info = it.data;
    RandrMonitor m;
    // The name is an atom; its text is filled in below.
    m.name = info->name;
    m.primary = info->primary != 0;
    m.automatic = info->automatic != 0;
    m.x = info->x;
    m.y = info->y;
    m.width = info->width;
    m.height = info->height;
    m.widthMm = info->width_in_millimeters;
    m.heightMm = info->height_in_millimeters;
    const xcb_randr_output_t* outs = xcb_randr_monitor_info_outputs(info);
    m.outputs.assign(outs, outs + xcb_randr_monitor_info_outputs_length(info));
    monitors.push_back(std::move(m));
  }

  // All atom-name requests go out first, then each reply is read in the same index order.
  std::vector<xcb_get_atom_name_cookie_t> nameCookies;
  for (const auto& m : monitors) nameCookies.push_back(xcb_get_atom_name(c, m.name));
  for (size_t i = 0; i < monitors.size(); ++i) {
    XcbReply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, nameCookies[i], nullptr));
    // A failed lookup leaves nameText empty.
    if (name) {
      monitors[i].nameText.assign(xcb_get_atom_name_name(name.get()),
                                  static_cast<size_t>(xcb_get_atom_name_name_length(name.get())));
    }
  }

  // No output has ever published an EDID when the server has no such atom.
  if (const xcb_atom_t edid = conn.internAtom("EDID", /*onlyIfExists=*/true); edid != XCB_ATOM_NONE) {
    for (auto& m : monitors) m.productName = productName(conn, edid, m.outputs);
  }

  // Asked once, so every monitor gets the same sleep state.
  const bool asleep = displaysAsleep(conn);
  for (auto& m : monitors) {
    for (const auto& crtc : crtcs) {
      // A monitor with outputs is shown by a CRTC that drives one of them. One without outputs is
      // shown by any CRTC overlapping its rectangle.
      const bool shows =
          m.outputs.empty()
              ? intersects(m, crtc)
              : std::any_of(m.outputs.begin(), m.outputs.end(), [&](xcb_randr_output_t o) {
                  return std::find(crtc.outputs.begin(), crtc.outputs.end(), o) != crtc.outputs.end();
                });
      if (!shows) continue;
      m.lit = !asleep;
      // The mode is taken only when the CRTC's rectangle equals the monitor's exactly. A 960x1080
      // monitor carved from a 1920x1080 CRTC keeps 0x0.
      if (!m.outputs.empty() && crtc.x == m.x && crtc.y == m.y && crtc.width == m.width &&
          crtc.height == m.height) {
        m.modeWidth = crtc.modeWidth;
        m.modeHeight = crtc.modeHeight;
      }
      // The first matching CRTC decides; later ones are not looked at.
      break;
    }
  }
  return monitors;
}

bool displaysAsleep(XcbConnection& conn) {
  // DPMS is checked for capability first; both a failed reply and an incapable server count as
  // awake.
  if (!conn.hasExtension(&xcb_dpms_id)) return false;
  xcb_connection_t* c = conn.get();
  XcbReply<xcb_dpms_capable_reply_t> capable(xcb_dpms_capable_reply(c, xcb_dpms_capable(c), nullptr));
  if (!capable || !capable->capable) return false;
  XcbReply<xcb_dpms_info_reply_t> info(xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr));
  // A nonzero state means DPMS is enabled. Any power level other than on counts as asleep.
  return info && info->state && info->power_level != XCB_DPMS_DPMS_MODE_ON;
}

}  // namespace kestrune::x11
