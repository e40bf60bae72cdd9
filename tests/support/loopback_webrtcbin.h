#pragma once
// Test and benchmark peers gather ICE candidates on 127.0.0.1 only: naming an address replaces
// libnice's interface discovery, and UPnP (SSDP multicast on the LAN) is turned off.
#include <agent.h>
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

namespace testsupport {

// False when `webrtc` exposes no libnice agent: it would then gather on every interface, and the
// caller must refuse to start.
inline bool gatherOnLoopbackOnly(GstElement* webrtc) {
  bool restricted = false;
  GstWebRTCICE* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (!ice) return false;
  NiceAgent* agent = nullptr;
  g_object_get(ice, "agent", &agent, nullptr);
  if (agent) {
    restricted = true;
    g_object_set(agent, "upnp", FALSE, nullptr);
    NiceAddress loopback;
    nice_address_init(&loopback);
    nice_address_set_from_string(&loopback, "127.0.0.1");
    nice_agent_add_local_address(agent, &loopback);
    g_object_unref(agent);
  }
  gst_object_unref(ice);
  return restricted;
}

}  // namespace testsupport
