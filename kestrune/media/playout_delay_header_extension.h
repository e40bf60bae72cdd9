#pragma once
// RTP header extension that tells a WebRTC receiver how long it may hold a video frame before
// rendering it. min = max = 0 asks for rendering as soon as a frame is decoded: libwebrtc then
// skips its jitter-buffer and render delays, which otherwise add ~20 ms on a clean LAN.
// Wire form: 3 bytes, a 12-bit minimum and a 12-bit maximum delay, in 10 ms units.
#include <array>
#include <cstdint>

typedef struct _GstRTPHeaderExtension GstRTPHeaderExtension;

namespace kestrune {

class PlayoutDelayHeaderExtension {
 public:
  static constexpr const char* kUri = "http://www.webrtc.org/experiments/rtp-hdrext/playout-delay";
  static constexpr unsigned kGranularityMs = 10;
  static constexpr unsigned kMaxDelayMs = 0xfff * kGranularityMs;  // 40950

  // The payload bytes. Delays are rounded down to 10 ms and capped at kMaxDelayMs.
  static std::array<uint8_t, 3> encode(unsigned minDelayMs, unsigned maxDelayMs);

  // A new extension (full reference, unref with gst_object_unref) with RTP extension id `id`
  // (1-14 fits the one-byte header) and the given delays in milliseconds. Registers the type, and
  // an element factory so gst_rtp_header_extension_create_from_uri(kUri) finds it, once.
  static GstRTPHeaderExtension* create(unsigned id, unsigned minDelayMs, unsigned maxDelayMs);

  // The type and its factory; create() calls it. Needs gst_init().
  static void registerOnce();
};

}  // namespace kestrune
