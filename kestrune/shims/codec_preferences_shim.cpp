/*
 * Checks a caps list before setting it as the transceiver's codec-preferences property. Each
 * structure must be application/x-rtp, with string media and encoding-name and integer payload and
 * clock-rate, and its payload must lie within 0-127. Any failure returns a GError in the shim's
 * own quark, with code 1, and leaves the transceiver untouched.
 */
#include "kestrune/shims/codec_preferences_shim.h"

namespace {

GQuark shimErrorQuark() { return g_quark_from_static_string("ktn-codec-preferences"); }

GError* fail(const char* message) { return g_error_new_literal(shimErrorQuark(), 1, message); }

}  // namespace

extern "C" GError* KTNSetCodecPreferences(GstWebRTCRTPTransceiver* transceiver, const GstCaps* codecs) {
  if (!transceiver || !GST_IS_WEBRTC_RTP_TRANSCEIVER(transceiver)) return fail("no transceiver");
  // Empty or ANY caps have no structures for the loop to check.
  if (!codecs || gst_caps_is_empty(codecs) || gst_caps_is_any(codecs)) return fail("empty codec list");
  // webrtcbin accepts any caps here and only fails later, at offer time: reject what it cannot map.
  for (guint i = 0; i < gst_caps_get_size(codecs); ++i) {
    const GstStructure* s = gst_caps_get_structure(codecs, i);
    int payload = 0;
    int clockRate = 0;
    if (!gst_structure_has_name(s, "application/x-rtp") || !gst_structure_get_string(s, "encoding-name") ||
        !gst_structure_get_string(s, "media") || !gst_structure_get_int(s, "payload", &payload) ||
        !gst_structure_get_int(s, "clock-rate", &clockRate)) {
      return fail("codec entry lacks media, encoding-name, payload or clock-rate");
    }
    // RTP payload types are 7-bit values.
    if (payload < 0 || payload > 127) return fail("codec payload type outside 0-127");
  }
  g_object_set(transceiver, "codec-preferences", codecs, nullptr);
  return nullptr;
}
