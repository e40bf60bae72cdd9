/*
 * Defines a GStreamer RTP header-extension type that writes a fixed three-byte playout-delay
 * payload, plus the public encode, registerOnce and create helpers. classInit installs the two
 * delay properties and the extension callbacks, and ktnPlayoutDelayType registers the type on its
 * first call. create() registers the element factory once, builds an instance with both delays
 * capped, takes ownership of the reference and sets the RTP id. While streaming, write() reads
 * both delays under the object lock and emits encode()'s bytes, and read() only checks the length.
 */
#include "kestrune/media/playout_delay_header_extension.h"

#include <gst/gst.h>
#include <gst/rtp/gstrtphdrext.h>

#include <algorithm>
#include <mutex>

namespace {

// Payload length in bytes: two 12-bit fields packed into 24 bits.
constexpr gsize kSize = 3;

// Property ids start at 1 because GObject reserves 0.
enum { kPropMinDelay = 1, kPropMaxDelay };

struct KtnPlayoutDelay {
  GstRTPHeaderExtension parent;
  guint minDelayMs;  // guarded by the object lock: set on the owner's thread, read while streaming
  guint maxDelayMs;
};

struct KtnPlayoutDelayClass {
  GstRTPHeaderExtensionClass parentClass;
};

GType ktnPlayoutDelayType();

KtnPlayoutDelay* self(gpointer object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, ktnPlayoutDelayType(), KtnPlayoutDelay);
}

// Both header forms are offered, since three bytes fit within the one-byte form's 16-byte limit as
// well as the two-byte form's.
GstRTPHeaderExtensionFlags supportedFlags(GstRTPHeaderExtension*) {
  return static_cast<GstRTPHeaderExtensionFlags>(GST_RTP_HEADER_EXTENSION_ONE_BYTE |
                                                 GST_RTP_HEADER_EXTENSION_TWO_BYTE);
}

gsize maxSize(GstRTPHeaderExtension*, const GstBuffer*) { return kSize; }

gssize write(GstRTPHeaderExtension* ext, const GstBuffer*, GstRTPHeaderExtensionFlags, GstBuffer*,
             guint8* data, gsize size) {
  // Returns -1 to refuse a buffer shorter than the payload, so nothing partial is written.
  if (size < kSize) return -1;
  KtnPlayoutDelay* d = self(ext);
  // Both delays are read under one lock, so a concurrent setProperty cannot pair a new minimum
  // with an old maximum.
  GST_OBJECT_LOCK(ext);
  const auto bytes = kestrune::PlayoutDelayHeaderExtension::encode(d->minDelayMs, d->maxDelayMs);
  GST_OBJECT_UNLOCK(ext);
  std::copy(bytes.begin(), bytes.end(), data);
  return kSize;
}

// A receiving depayloader may pick this extension up by its URI: it checks the form and keeps
// nothing (what the delay means is the renderer's business, not ours).
gboolean read(GstRTPHeaderExtension*, GstRTPHeaderExtensionFlags, const guint8*, gsize size, GstBuffer*) {
  return size >= kSize;
}

// Values are already within 0..kMaxDelayMs, because GObject checks them against the ranges
// installed in classInit.
void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  KtnPlayoutDelay* d = self(object);
  GST_OBJECT_LOCK(object);
  switch (id) {
    case kPropMinDelay:
      d->minDelayMs = g_value_get_uint(value);
      break;
    case kPropMaxDelay:
      d->maxDelayMs = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
      break;
  }
  GST_OBJECT_UNLOCK(object);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  KtnPlayoutDelay* d = self(object);
  GST_OBJECT_LOCK(object);
  switch (id) {
    case kPropMinDelay:
      g_value_set_uint(value, d->minDelayMs);
      break;
    case kPropMaxDelay:
      g_value_set_uint(value, d->maxDelayMs);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
      break;
  }
  GST_OBJECT_UNLOCK(object);
}

void classInit(gpointer klass, gpointer) {
  auto* objectClass = G_OBJECT_CLASS(klass);
  objectClass->set_property = setProperty;
  objectClass->get_property = getProperty;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  using Ext = kestrune::PlayoutDelayHeaderExtension;
  // Both properties default to 0 and accept 0..kMaxDelayMs (40950). GObject rejects a larger value
  // instead of passing it on to encode.
  g_object_class_install_property(
      objectClass, kPropMinDelay,
      g_param_spec_uint("min-delay", "Minimum delay", "Shortest playout delay asked for, in ms (10 ms steps)",
                        0, Ext::kMaxDelayMs, 0, flags));
  g_object_class_install_property(
      objectClass, kPropMaxDelay,
      g_param_spec_uint("max-delay", "Maximum delay", "Longest playout delay allowed, in ms (10 ms steps)", 0,
                        Ext::kMaxDelayMs, 0, flags));

  auto* extClass = static_cast<GstRTPHeaderExtensionClass*>(klass);
  extClass->get_supported_flags = supportedFlags;
  extClass->get_max_size = maxSize;
  extClass->write = write;
  extClass->read = read;
  // Element metadata is needed because registerOnce registers the type as an element factory.
  gst_element_class_set_static_metadata(
      GST_ELEMENT_CLASS(klass), "Playout delay RTP header extension", GST_RTP_HDREXT_ELEMENT_CLASS,
      "Asks the receiver for a playout delay range (0-0: render at once)", "Orvane");
  // The URI is the key that gst_rtp_header_extension_create_from_uri and SDP extmap lines match
  // on.
  gst_rtp_header_extension_class_set_uri(extClass, Ext::kUri);
}

GType ktnPlayoutDelayType() {
  // The function-local static registers the type exactly once, even when first called from several
  // threads.
  static GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(KtnPlayoutDelayClass);
    info.class_init = classInit;
    info.instance_size = sizeof(KtnPlayoutDelay);
    return g_type_register_static(GST_TYPE_RTP_HEADER_EXTENSION, "KtnPlayoutDelayHeaderExtension", &info,
                                  GTypeFlags(0));
  }();
  return type;
}

}  // namespace

namespace kestrune {

std::array<uint8_t, 3> PlayoutDelayHeaderExtension::encode(unsigned minDelayMs, unsigned maxDelayMs) {
  // Example: encode(25, 1234) gives min = 2 and max = 123 units, so the bytes are 0x00, (2 << 4) |
  // (123 >> 8) = 0x20, and 123 & 0xff = 0x7b.
  const unsigned min = std::min(minDelayMs, kMaxDelayMs) / kGranularityMs;
  const unsigned max = std::min(maxDelayMs, kMaxDelayMs) / kGranularityMs;
  return {static_cast<uint8_t>(min >> 4), static_cast<uint8_t>(((min & 0xf) << 4) | (max >> 8)),
          static_cast<uint8_t>(max & 0xff)};
}

void PlayoutDelayHeaderExtension::registerOnce() {
  static std::once_flag once;
  // call_once keeps gst_element_register from running twice, and the nullptr plugin makes the
  // factory static to the process.
  std::call_once(once, [] {
    gst_element_register(nullptr, "ktnplayoutdelayhdrext", GST_RANK_MARGINAL, ktnPlayoutDelayType());
  });
}

GstRTPHeaderExtension* PlayoutDelayHeaderExtension::create(unsigned id, unsigned minDelayMs,
                                                           unsigned maxDelayMs) {
  registerOnce();
  // The delays are capped here to the property ranges, so g_object_new never sees an out-of-range
  // value.
  auto* ext = static_cast<GstRTPHeaderExtension*>(g_object_new(ktnPlayoutDelayType(), "min-delay",
                                                               std::min(minDelayMs, kMaxDelayMs), "max-delay",
                                                               std::min(maxDelayMs, kMaxDelayMs), nullptr));
  // GstObject instances start floating; ref_sink turns that into the full reference the caller
  // must unref.
  gst_object_ref_sink(ext);
  gst_rtp_header_extension_set_id(ext, id);
  return ext;
}

}  // namespace kestrune
