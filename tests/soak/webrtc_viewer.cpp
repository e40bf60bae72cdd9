/*
 * Builds a receive-only WebRTC peer from a webrtcbin in a private pipeline and lets a test drive
 * its signalling by hand. answer() applies the host's offer and returns the local answer,
 * takeLocalCandidates() hands out gathered candidates, and addRemoteCandidate() feeds the host's
 * candidates in. webrtcbin signal handlers run on its own threads and fill Impl's shared fields
 * (candidates, host messages, frame count, connection flag, data channel) under Impl's mutex; the
 * public getters read them under the same lock. A construction problem sets failure(), and
 * answer() then returns nothing.
 */
#include "webrtc_viewer.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <mutex>
#include <utility>

#include "support/loopback_webrtcbin.h"

namespace soak {

namespace {

// call_once lets several viewers, on any threads, be created without running gst_init more than
// once per process.
void ensureGstreamer() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Waits for webrtcbin's reply to one action; the reply structure (owned by the promise) or null.
struct Reply {
  // Each Reply owns one fresh promise and releases it on destruction, so each webrtcbin action
  // waits on its own promise.
  GstPromise* promise = gst_promise_new();
  bool replied = false;
  ~Reply() { gst_promise_unref(promise); }
  const GstStructure* wait() {
    // Only a REPLIED result counts; the returned structure belongs to the promise and is valid
    // only while this Reply lives.
    replied = gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
    return replied ? gst_promise_get_reply(promise) : nullptr;
  }
  // A reply without a structure is a success.
  std::optional<std::string> error() {
    const GstStructure* s = wait();
    if (!replied) return "no reply";
    if (!s) return std::nullopt;
    GError* e = nullptr;
    // gst_structure_get hands out a GError the caller owns, hence the free after copying its
    // message; a structure without an "error" field also counts as success.
    if (gst_structure_get(s, "error", G_TYPE_ERROR, &e, nullptr) && e) {
      std::string text = e->message;
      g_error_free(e);
      return text;
    }
    return std::nullopt;
  }
};

}  // namespace

// Shared between the test thread and webrtcbin's threads: the mutex guards local, hostMessages,
// frames, connected, channel and lastSendError, while failure is written only by the constructor
// and answer().
struct WebRTCViewer::Impl {
  mutable std::mutex mutex;
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  GstWebRTCDataChannel* channel = nullptr;
  std::vector<Candidate> local;
  std::vector<std::string> hostMessages;
  uint64_t frames = 0;
  bool connected = false;
  std::string failure;
  std::string lastSendError;

  // The pipeline goes to NULL first, so streaming threads and callbacks that use this Impl stop
  // before the references are dropped.
  ~Impl() {
    if (pipeline) gst_element_set_state(pipeline, GST_STATE_NULL);
    if (channel) gst_object_unref(channel);
    if (webrtc) gst_object_unref(webrtc);
    if (pipeline) gst_object_unref(pipeline);
  }

  // Counts RTP packets with the marker bit set, which ends a video frame; buffers that do not map
  // as RTP are skipped. A list of 5 packets, 2 of them marked, adds 2. The lock is held only for
  // the final add.
  static GstPadProbeReturn countFrames(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    uint64_t ends = 0;
    auto count = [&ends](GstBuffer* buffer) {
      GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
      if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
      if (gst_rtp_buffer_get_marker(&rtp)) ++ends;
      gst_rtp_buffer_unmap(&rtp);
    };
    // The probe is registered for both single buffers and buffer lists, so either kind can arrive.
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
      count(GST_PAD_PROBE_INFO_BUFFER(info));
    } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
      for (guint i = 0; i < gst_buffer_list_length(list); ++i) count(gst_buffer_list_get(list, i));
    }
    std::lock_guard lock(self->mutex);
    self->frames += ends;
    return GST_PAD_PROBE_OK;
  }

  // Each stream leaving webrtcbin gets its own fakesink with sync and async off, so packets are
  // discarded as they arrive and the new sink does not hold up state changes.
  static void onPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(self->pipeline), sink);
    // The pipeline is already PLAYING when pads appear, so the sink must follow its parent's state
    // or it would refuse data.
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    // Self is passed with no destroy notify, so Impl must outlive the pipeline; the destructor
    // stops the pipeline first.
    gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      countFrames, self, nullptr);
  }

  static void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Empty candidate strings are skipped, so takeLocalCandidates() returns only real candidate
    // lines.
    if (!candidate || !*candidate) return;
    std::lock_guard lock(self->mutex);
    self->local.push_back({candidate, int(mline)});
  }

  static void onMessage(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::lock_guard lock(self->mutex);
    // A null message is stored as an empty string, so each message the host sends still takes one
    // slot, in order.
    self->hostMessages.push_back(text ? text : "");
  }

  static void onDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    g_signal_connect(channel, "on-message-string", G_CALLBACK(onMessage), self);
    std::lock_guard lock(self->mutex);
    // A later channel replaces the earlier one and releases its reference; channelRef(), and with
    // it send() and the other channel queries, then use only the newest.
    if (self->channel) gst_object_unref(self->channel);
    self->channel = GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel));
  }

  static void onConnectionState(GstElement* webrtc, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    std::lock_guard lock(self->mutex);
    // Any later state, such as disconnected or failed, clears the flag again.
    self->connected = state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED;
  }

  // The channel with a reference of its own, if there is one.
  GstWebRTCDataChannel* channelRef() const {
    std::lock_guard lock(mutex);
    // The reference is taken under the lock, so a concurrent onDataChannel that releases the old
    // channel cannot free it while the caller still holds it; the caller must unref.
    return channel ? GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel)) : nullptr;
  }
};

// Loopback-only gathering is set before any signal, transceiver or state change. If it cannot be
// set, the viewer stays inert with failure() set and no handlers connected. Handlers receive a raw
// pointer to Impl.
WebRTCViewer::WebRTCViewer() : impl_(std::make_shared<Impl>()) {
  ensureGstreamer();
  Impl& d = *impl_;
  d.pipeline = gst_pipeline_new(nullptr);
  d.webrtc = gst_element_factory_make("webrtcbin", nullptr);
  if (!d.pipeline || !d.webrtc) {
    d.failure = "no webrtcbin";
    return;
  }
  // This extra reference lets Impl keep and release webrtc on its own, independent of the
  // reference the bin holds.
  gst_object_ref(d.webrtc);
  gst_bin_add(GST_BIN(d.pipeline), d.webrtc);
  // max-bundle makes all media share one transport.
  gst_util_set_object_arg(G_OBJECT(d.webrtc), "bundle-policy", "max-bundle");
  if (!testsupport::gatherOnLoopbackOnly(d.webrtc)) {
    d.failure = "webrtcbin exposes no libnice agent: it would gather on every interface";
    return;
  }
  g_signal_connect(d.webrtc, "pad-added", G_CALLBACK(Impl::onPadAdded), &d);
  g_signal_connect(d.webrtc, "on-ice-candidate", G_CALLBACK(Impl::onIceCandidate), &d);
  g_signal_connect(d.webrtc, "on-data-channel", G_CALLBACK(Impl::onDataChannel), &d);
  g_signal_connect(d.webrtc, "notify::connection-state", G_CALLBACK(Impl::onConnectionState), &d);
  // Declares a receive-only H264 video stream with a 90000 Hz RTP clock; this peer sends no media.
  GstCaps* caps = gst_caps_from_string("application/x-rtp,media=video,encoding-name=H264,clock-rate=90000");
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  g_signal_emit_by_name(d.webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps,
                        &transceiver);
  gst_caps_unref(caps);
  // The signal returns a reference for the caller; dropping it leaves the transceiver with
  // webrtcbin.
  if (transceiver) gst_object_unref(transceiver);
  // PLAYING is entered only after every handler is connected, so no pad or candidate signal is
  // missed.
  if (gst_element_set_state(d.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    d.failure = "not playing";
}

WebRTCViewer::~WebRTCViewer() = default;

// Three blocking steps in order: set-remote-description, create-answer, set-local-description. Any
// failure records failure() and returns nothing, and since failure() is never cleared, later calls
// return nothing too.
std::optional<std::string> WebRTCViewer::answer(const std::string& offer) {
  Impl& d = *impl_;
  if (!d.failure.empty()) return std::nullopt;
  GstSDPMessage* sdp = nullptr;
  // On a parse error the message is freed here; otherwise the session description takes ownership
  // and frees it together with remote.
  gst_sdp_message_new(&sdp);
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(offer.data()), guint(offer.size()), sdp) !=
      GST_SDP_OK) {
    gst_sdp_message_free(sdp);
    d.failure = "offer is not SDP";
    return std::nullopt;
  }
  GstWebRTCSessionDescription* remote = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
  {
    Reply reply;
    g_signal_emit_by_name(d.webrtc, "set-remote-description", remote, reply.promise);
    if (auto e = reply.error()) d.failure = "set-remote-description: " + *e;
  }
  gst_webrtc_session_description_free(remote);
  if (!d.failure.empty()) return std::nullopt;

  GstWebRTCSessionDescription* answer = nullptr;
  {
    Reply reply;
    g_signal_emit_by_name(d.webrtc, "create-answer", nullptr, reply.promise);
    const GstStructure* s = reply.wait();
    // The answer is copied out of the reply, so it is owned here and freed after
    // set-local-description.
    if (!s || !gst_structure_get(s, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr) ||
        !answer) {
      d.failure = "create-answer gave nothing";
      return std::nullopt;
    }
  }
  // The SDP text is taken before set-local-description but returned only if that step succeeds.
  gchar* text = gst_sdp_message_as_text(answer->sdp);
  std::string result = text;
  g_free(text);
  {
    Reply reply;
    g_signal_emit_by_name(d.webrtc, "set-local-description", answer, reply.promise);
    if (auto e = reply.error()) d.failure = "set-local-description: " + *e;
  }
  gst_webrtc_session_description_free(answer);
  if (!d.failure.empty()) return std::nullopt;
  return result;
}

void WebRTCViewer::addRemoteCandidate(const std::string& candidate, int mlineIndex) {
  if (candidate.find(" 127.0.0.1 ") == std::string::npos || !impl_->webrtc) return;
  g_signal_emit_by_name(impl_->webrtc, "add-ice-candidate", guint(mlineIndex), candidate.c_str());
}

std::vector<WebRTCViewer::Candidate> WebRTCViewer::takeLocalCandidates() {
  std::lock_guard lock(impl_->mutex);
  // exchange empties the list under the lock, so each candidate is handed out once, even while
  // gathering continues.
  return std::exchange(impl_->local, {});
}

bool WebRTCViewer::channelOpen() const {
  GstWebRTCDataChannel* channel = impl_->channelRef();
  if (!channel) return false;
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
  g_object_get(channel, "ready-state", &state, nullptr);
  gst_object_unref(channel);
  return state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN;
}

bool WebRTCViewer::send(const std::string& text) {
  GstWebRTCDataChannel* channel = impl_->channelRef();
  if (!channel) return false;
  GError* error = nullptr;
  // Only a GError is recorded; a refusal without one leaves lastSendError() as it was.
  const bool sent = gst_webrtc_data_channel_send_string_full(channel, text.c_str(), &error);
  if (error) {
    std::lock_guard lock(impl_->mutex);
    impl_->lastSendError = error->message;
    g_error_free(error);
  }
  gst_object_unref(channel);
  return sent;
}

uint64_t WebRTCViewer::bufferedAmount() const {
  GstWebRTCDataChannel* channel = impl_->channelRef();
  // Without a channel nothing is buffered, so this returns 0.
  if (!channel) return 0;
  guint64 amount = 0;
  g_object_get(channel, "buffered-amount", &amount, nullptr);
  gst_object_unref(channel);
  return amount;
}

std::vector<std::string> WebRTCViewer::hostMessages() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->hostMessages;
}

uint64_t WebRTCViewer::frames() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->frames;
}

bool WebRTCViewer::connected() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connected;
}

// Read without the lock, since webrtcbin callbacks never write failure.
std::string WebRTCViewer::failure() const { return impl_->failure; }

std::string WebRTCViewer::lastSendError() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lastSendError;
}

}  // namespace soak
