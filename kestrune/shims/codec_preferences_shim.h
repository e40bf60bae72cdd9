#pragma once
/* C-callable: sets the codecs a WebRTC transceiver may negotiate, in order of preference.
 * `codecs` is an ordered list of "application/x-rtp" structures, one per codec (encoding-name,
 * payload, clock-rate, fmtp parameters as string fields). Returns NULL on success or a GError
 * the caller frees with g_error_free. */
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#ifdef __cplusplus
extern "C" {
#endif

GError* KTNSetCodecPreferences(GstWebRTCRTPTransceiver* transceiver, const GstCaps* codecs);

#ifdef __cplusplus
}
#endif
