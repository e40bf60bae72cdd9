/*
 * Wires one connection's GStreamer elements to a bandwidth estimate and applies that estimate. Pad
 * probes and a signal handler run on GStreamer threads. They push transport-wide feedback, REMB
 * and NACK decisions into a shared Feedback object reached through weak pointers, so callbacks
 * arriving after destruction find nothing to lock. tick() on the owner thread reads the estimate
 * and turns it into encoder bitrate and source frame rate. Every report interval it also fills the
 * stats and may log a line.
 */
#include "kestrune/media/webrtc_host_rate_control.h"

// GIO's headers use "signals" as a field name; Qt defines it as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#include <gst/rtp/gstrtcpbuffer.h>
#include <gst/webrtc/webrtc.h>
#pragma pop_macro("signals")

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "kestrune/media/appsrc_video_source.h"
#include "kestrune/media/bandwidth_estimator.h"
#include "kestrune/media/retransmission_budget.h"
#include "kestrune/media/stream_rate_plan.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {

namespace {

const QLoggingCategory& hostLog() { return tolvek::TVKLog::logger("webrtc-host"); }

// Microseconds from GLib's monotonic clock; the estimator and the retransmission budget are both
// given this one time base.
int64_t monotonicUs() { return g_get_monotonic_time(); }

}  // namespace

// The mutex guards estimator, retransmissions and refusedRetransmissions; bytesSent is atomic so
// the per-buffer probe can add to it without taking the lock.
struct WebRTCHostRateControl::Feedback {
  std::mutex mutex;
  BandwidthEstimator estimator{kLimits};
  RetransmissionBudget retransmissions;
  uint64_t refusedRetransmissions = 0;
  std::atomic<uint64_t> bytesSent{0};
};

namespace {

using WeakFeedback = std::weak_ptr<WebRTCHostRateControl::Feedback>;

// Destroy notifiers for the heap weak_ptr handed to each probe or signal handler; they run when
// the probe is removed or the handler disconnected.
void freeWeakFeedback(gpointer data) { delete static_cast<WeakFeedback*>(data); }
void freeWeakFeedbackClosure(gpointer data, GClosure*) { freeWeakFeedback(data); }

// rtpsession parses the viewer's transport-wide feedback and sends it upstream, packet by
// packet: our send time, its arrival time (the viewer's clock), size, lost or not.
std::vector<PacketFeedback> transportFeedback(const GstStructure* report) {
  std::vector<PacketFeedback> packets;
  const GValue* list = gst_structure_get_value(report, "packets");
  // Anything other than a GValueArray yields an empty list, and non-structure items are skipped.
  if (!list || !G_VALUE_HOLDS_BOXED(list)) return packets;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!G_VALUE_HOLDS(list, g_value_array_get_type())) return packets;
  const auto* array = static_cast<const GValueArray*>(g_value_get_boxed(list));
  const guint count = array ? array->n_values : 0;
  packets.reserve(count);
  for (guint i = 0; i < count; ++i) {
    const GValue* item = &array->values[i];
    if (!GST_VALUE_HOLDS_STRUCTURE(item)) continue;
    const GstStructure* p = gst_value_get_structure(item);
    guint64 local = GST_CLOCK_TIME_NONE;
    guint64 remote = GST_CLOCK_TIME_NONE;
    guint size = 0;
    gboolean lost = FALSE;
    gst_structure_get_uint64(p, "local-ts", &local);
    gst_structure_get_uint64(p, "remote-ts", &remote);
    gst_structure_get_uint(p, "size", &size);
    gst_structure_get_boolean(p, "lost", &lost);
    // A packet rtpsession no longer remembers sending tells nothing.
    if (!GST_CLOCK_TIME_IS_VALID(local)) continue;
    // Timestamps arrive in nanoseconds and are stored in microseconds; a lost packet, or one
    // without a valid remote time, leaves arrivalTimeUs empty.
    PacketFeedback f{static_cast<int64_t>(local / 1000), std::nullopt, size};
    if (!lost && GST_CLOCK_TIME_IS_VALID(remote)) f.arrivalTimeUs = static_cast<int64_t>(remote / 1000);
    packets.push_back(f);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return packets;
}

// The structure of the custom upstream event `name` that `info` carries, or null.
const GstStructure* upstreamEventNamed(GstPadProbeInfo* info, const char* name) {
  // Only custom upstream events are considered; the returned structure stays owned by the event.
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CUSTOM_UPSTREAM) return nullptr;
  const GstStructure* structure = gst_event_get_structure(event);
  return structure && gst_structure_has_name(structure, name) ? structure : nullptr;
}

GstPadProbeReturn onUpstreamEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
  const GstStructure* report = upstreamEventNamed(info, "RTPTWCCPackets");
  if (!report) return GST_PAD_PROBE_OK;
  // Locking fails once the controller has released Feedback, and the event then passes untouched.
  auto feedback = static_cast<WeakFeedback*>(data)->lock();
  if (!feedback) return GST_PAD_PROBE_OK;
  const std::vector<PacketFeedback> packets = transportFeedback(report);
  std::lock_guard lock(feedback->mutex);
  feedback->estimator.onFeedback(packets, monotonicUs());
  return GST_PAD_PROBE_OK;
}

// A viewer's NACK on its way to rtprtxsend: answered within the budget, else dropped.
GstPadProbeReturn onRetransmissionRequest(GstPad*, GstPadProbeInfo* info, gpointer data) {
  const GstStructure* request = upstreamEventNamed(info, "GstRTPRetransmissionRequest");
  if (!request) return GST_PAD_PROBE_OK;
  auto feedback = static_cast<WeakFeedback*>(data)->lock();
  if (!feedback) return GST_PAD_PROBE_OK;
  guint seqnum = 0;
  // A request without a seqnum is let through to rtprtxsend unchecked.
  if (!gst_structure_get_uint(request, "seqnum", &seqnum)) return GST_PAD_PROBE_OK;
  std::lock_guard lock(feedback->mutex);
  const int64_t now = monotonicUs();
  // The budget is judged against the current target bitrate; a refusal drops the event so
  // rtprtxsend never sees the request, and it is counted for the report.
  if (feedback->retransmissions.admit(now, seqnum, feedback->estimator.targetBps(now)))
    return GST_PAD_PROBE_OK;
  ++feedback->refusedRetransmissions;
  return GST_PAD_PROBE_DROP;
}

gboolean addBufferSize(GstBuffer** buffer, guint, gpointer total) {
  *static_cast<uint64_t*>(total) += gst_buffer_get_size(*buffer);
  return TRUE;
}

GstPadProbeReturn onPacketsOut(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto feedback = static_cast<WeakFeedback*>(data)->lock();
  if (!feedback) return GST_PAD_PROBE_OK;
  uint64_t bytes = 0;
  // A probe call carries either one buffer or a list; list sizes are summed through addBufferSize.
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
    bytes = gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
  } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    gst_buffer_list_foreach(GST_PAD_PROBE_INFO_BUFFER_LIST(info), addBufferSize, &bytes);
  }
  feedback->bytesSent += bytes;
  return GST_PAD_PROBE_OK;
}

// Payload-specific feedback, application layer: REMB from viewers that estimate on their side.
void onFeedbackRtcp(GObject*, guint type, guint fbType, guint, guint, GstBuffer* fci, gpointer data) {
  // Only application-layer payload-specific feedback is read, as REMB through rembBitrate; when
  // that yields nothing, the estimator is left alone.
  if (type != GST_RTCP_TYPE_PSFB || fbType != GST_RTCP_PSFB_TYPE_AFB || !fci) return;
  auto feedback = static_cast<WeakFeedback*>(data)->lock();
  if (!feedback) return;
  GstMapInfo map;
  // The FCI is mapped only for the parse and unmapped before the lock is taken.
  if (!gst_buffer_map(fci, &map, GST_MAP_READ)) return;
  const std::optional<int64_t> bps = rembBitrate({map.data, map.size});
  gst_buffer_unmap(fci, &map);
  if (!bps) return;
  std::lock_guard lock(feedback->mutex);
  feedback->estimator.onRemb(*bps, monotonicUs());
}

// Null-tolerant reference; the constructor holds its three elements through this and the
// destructor releases them.
GstElement* ref(GstElement* e) { return e ? GST_ELEMENT(gst_object_ref(e)) : nullptr; }

// The first element made by `factory` anywhere inside `bin`.
GstElement* findByFactory(GstBin* bin, const char* factory) {
  // Returns a new reference the caller must unref, or null. A resync restarts the walk, so items
  // seen before are checked again.
  GstElement* found = nullptr;
  GstIterator* it = gst_bin_iterate_recurse(bin);
  GValue item = G_VALUE_INIT;
  bool more = true;
  while (more && !found) {
    switch (gst_iterator_next(it, &item)) {
      case GST_ITERATOR_OK: {
        auto* e = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* f = gst_element_get_factory(e);
        if (f && g_strcmp0(GST_OBJECT_NAME(f), factory) == 0) found = ref(e);
        // Resetting the GValue releases its hold on the element before the next item.
        g_value_reset(&item);
        break;
      }
      case GST_ITERATOR_RESYNC:
        gst_iterator_resync(it);
        break;
      default:
        more = false;
        break;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  return found;
}

// Round trip from the viewer's last receiver report, in ms; -1 without one. rtpsession keeps the
// report block with the viewer's source (the one that sent it), not with ours.
int64_t roundTripMs(GstElement* rtpSession) {
  // Only a non-internal source (the viewer's) with a report block and a nonzero round trip counts;
  // if several qualify, the last one in the array wins.
  if (!rtpSession) return -1;
  GstStructure* stats = nullptr;
  g_object_get(rtpSession, "stats", &stats, nullptr);
  if (!stats) return -1;
  int64_t rtt = -1;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const GValue* sources = gst_structure_get_value(stats, "source-stats");
  if (sources && G_VALUE_HOLDS(sources, g_value_array_get_type())) {
    const auto* array = static_cast<const GValueArray*>(g_value_get_boxed(sources));
    for (guint i = 0; array && i < array->n_values; ++i) {
      if (!GST_VALUE_HOLDS_STRUCTURE(&array->values[i])) continue;
      const GstStructure* s = gst_value_get_structure(&array->values[i]);
      // internal starts TRUE so a source lacking the field is skipped.
      gboolean internal = TRUE;
      gboolean haveReport = FALSE;
      guint roundTrip = 0;
      if (gst_structure_get_boolean(s, "internal", &internal) && !internal &&
          gst_structure_get_boolean(s, "have-rb", &haveReport) && haveReport &&
          gst_structure_get_uint(s, "rb-round-trip", &roundTrip) && roundTrip > 0) {
        // Example: 6554 gives 6554 * 1000 / 65536 = 100 ms.
        rtt = static_cast<int64_t>(roundTrip) * 1000 / 65536;  // 16.16 fixed-point seconds
      }
    }
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  gst_structure_free(stats);
  return rtt;
}

}  // namespace

WebRTCHostRateControl::WebRTCHostRateControl(GstElement* webrtc, GstElement* encoder, GstElement* payloader,
                                             std::shared_ptr<AppsrcVideoSource> source)
    : webrtc_(ref(webrtc)),
      encoder_(ref(encoder)),
      payloader_(ref(payloader)),
      source_(std::move(source)),
      feedback_(std::make_shared<Feedback>()),
      lastReport_(std::chrono::steady_clock::now()) {
  // Both probes sit on the payloader's src pad: upstream events there carry transport-wide
  // reports, and downstream buffers give the bytes sent. Each probe gets its own weak_ptr, freed
  // by freeWeakFeedback.
  if (GstPad* pad = gst_element_get_static_pad(payloader_, "src")) {
    feedbackProbe_ = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, onUpstreamEvent,
                                       new WeakFeedback(feedback_), freeWeakFeedback);
    bytesProbe_ =
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          onPacketsOut, new WeakFeedback(feedback_), freeWeakFeedback);
    gst_object_unref(pad);
  }
  // The first tick sets the encoder bitrate from the starting estimate at once, since appliedKbps_
  // is still 0.
  tick();
}

WebRTCHostRateControl::~WebRTCHostRateControl() {
  // Probes and the signal handler are removed before any element is released, so no callback
  // starts on released elements; their weak pointers are deleted by the destroy notifiers.
  if (GstPad* pad = gst_element_get_static_pad(payloader_, "src")) {
    if (feedbackProbe_) gst_pad_remove_probe(pad, feedbackProbe_);
    if (bytesProbe_) gst_pad_remove_probe(pad, bytesProbe_);
    gst_object_unref(pad);
  }
  if (retransmitter_ && retransmissionProbe_) {
    if (GstPad* pad = gst_element_get_static_pad(retransmitter_, "src")) {
      gst_pad_remove_probe(pad, retransmissionProbe_);
      gst_object_unref(pad);
    }
  }
  if (internalSession_) {
    if (rembHandler_) g_signal_handler_disconnect(internalSession_, rembHandler_);
    g_object_unref(internalSession_);
  }
  // rtpSession_ and retransmitter_ are released here along with the constructor's references;
  // either may be null.
  for (GstElement* e : {retransmitter_, rtpSession_, payloader_, encoder_, webrtc_}) {
    if (e) gst_object_unref(e);
  }
}

void WebRTCHostRateControl::findSessionParts() {
  // Retried on every tick until each part is found.
  if (!rtpSession_) {
    if (GstElement* rtpbin = findByFactory(GST_BIN(webrtc_), "rtpbin")) {
      // Only session 0 is looked up, and the REMB handler is connected only when that session
      // element was obtained.
      g_signal_emit_by_name(rtpbin, "get-session", 0u, &rtpSession_);
      GObject* internal = nullptr;
      if (rtpSession_) g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &internal);
      if (internal) {
        internalSession_ = internal;
        rembHandler_ =
            g_signal_connect_data(internal, "on-feedback-rtcp", G_CALLBACK(onFeedbackRtcp),
                                  new WeakFeedback(feedback_), freeWeakFeedbackClosure, GConnectFlags(0));
      }
      gst_object_unref(rtpbin);
    }
  }
  if (!retransmitter_) {
    // Made by webrtcbin once the answer accepted RTX; its default history (100 packets) is a
    // fraction of a second at full rate, shorter than a slow path's round trip.
    retransmitter_ = findByFactory(GST_BIN(webrtc_), "rtprtxsend");
    if (retransmitter_) {
      // max-size-packets 0 removes the packet-count limit, leaving the time limit alone to bound
      // the history.
      g_object_set(retransmitter_, "max-size-time", kRetransmissionHistoryMs, "max-size-packets", 0u,
                   nullptr);
      if (GstPad* pad = gst_element_get_static_pad(retransmitter_, "src")) {
        // NACKs reach rtprtxsend as upstream events on its src pad, where this probe decides
        // before the element answers them.
        retransmissionProbe_ =
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, onRetransmissionRequest,
                              new WeakFeedback(feedback_), freeWeakFeedback);
        gst_object_unref(pad);
      }
    }
  }
}

void WebRTCHostRateControl::tick() {
  findSessionParts();
  int64_t target = 0;
  double loss = 0;
  {
    // Only the estimate is read under the lock; the plan and the element updates happen outside
    // it.
    std::lock_guard lock(feedback_->mutex);
    target = feedback_->estimator.targetBps(monotonicUs());
    loss = feedback_->estimator.lossRatio();
  }
  const auto [width, height] = source_->frameSize();
  const StreamRate rate = StreamRatePlan::plan(target, width, height);
  if (rate.framesPerSecond != appliedFramesPerSecond_) {
    source_->setMaxFramesPerSecond(rate.framesPerSecond);
    appliedFramesPerSecond_ = rate.framesPerSecond;
  }
  // Each change reconfigures x264: small steps wait until they add up.
  if (appliedKbps_ == 0 || std::abs(rate.encoderKbps - appliedKbps_) * 20 > appliedKbps_) {
    g_object_set(encoder_, "bitrate", static_cast<guint>(rate.encoderKbps), "vbv-buf-capacity",
                 static_cast<guint>(rate.rateBufferMs), nullptr);
    appliedKbps_ = rate.encoderKbps;
  }
  stats_.targetBps = target;
  stats_.lossRatio = loss;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastReport_ >= kReportInterval) report(now);
}

void WebRTCHostRateControl::report(std::chrono::steady_clock::time_point now) {
  // Rates are averaged over the time actually elapsed since the last report, not the nominal
  // interval.
  const double seconds = std::chrono::duration<double>(now - lastReport_).count();
  lastReport_ = now;
  const uint64_t bytes = feedback_->bytesSent.load();
  const uint64_t frames = source_->framesPushed();
  // Example: 12,500,000 bytes over 10 s give 12,500,000 * 8 / 10 = 10,000,000 bit/s.
  stats_.sentBps = static_cast<int64_t>(static_cast<double>(bytes - bytesAtReport_) * 8 / seconds);
  stats_.framesPerSecond = static_cast<double>(frames - framesAtReport_) / seconds;
  bytesAtReport_ = bytes;
  framesAtReport_ = frames;
  stats_.roundTripMs = roundTripMs(rtpSession_);
  // Previous totals are kept so the log line shows this interval's counts rather than running
  // totals.
  const uint64_t retransmittedBefore = stats_.retransmittedPackets;
  const uint64_t requestsBefore = stats_.retransmissionRequests;
  const uint64_t refusedBefore = stats_.refusedRetransmissions;
  {
    std::lock_guard lock(feedback_->mutex);
    stats_.refusedRetransmissions = feedback_->refusedRetransmissions;
  }
  // Without rtprtxsend the retransmission counters keep their last values.
  if (retransmitter_) {
    guint packets = 0;
    guint requests = 0;
    g_object_get(retransmitter_, "num-rtx-packets", &packets, "num-rtx-requests", &requests, nullptr);
    stats_.retransmittedPackets = packets;
    stats_.retransmissionRequests = requests;
  }
  GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  g_object_get(webrtc_, "connection-state", &state, nullptr);
  // The stats and baselines above are updated in every connection state; only the log line waits
  // for a connected peer.
  if (state != GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) return;
  qCInfo(hostLog(),
         "stream: target %lld kbit/s, sent %lld kbit/s, %.1f frames/s, rtt %lld ms, loss %.1f %%, "
         "%llu packets retransmitted (%llu asked for, %llu over the budget) in %.0f s",
         static_cast<long long>(stats_.targetBps / 1000), static_cast<long long>(stats_.sentBps / 1000),
         stats_.framesPerSecond, static_cast<long long>(stats_.roundTripMs), stats_.lossRatio * 100,
         static_cast<unsigned long long>(stats_.retransmittedPackets - retransmittedBefore),
         static_cast<unsigned long long>(stats_.retransmissionRequests - requestsBefore),
         static_cast<unsigned long long>(stats_.refusedRetransmissions - refusedBefore), seconds);
}

}  // namespace kestrune
