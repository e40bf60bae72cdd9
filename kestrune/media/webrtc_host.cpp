#include "kestrune/media/webrtc_host.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

// GIO's headers use "signals" as a field name; Qt defines it as a keyword.
#pragma push_macro("signals")
#undef signals
#include <agent.h>
#include <gst/gst.h>
#include <gst/rtp/gstrtphdrext.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <interfaces.h>
#pragma pop_macro("signals")

#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "kestrune/media/appsrc_video_source.h"
#include "kestrune/media/playout_delay_header_extension.h"
#include "kestrune/media/stream_rate_plan.h"
#include "kestrune/media/webrtc_host_codecs.h"
#include "kestrune/media/webrtc_host_ice.h"
#include "kestrune/media/webrtc_host_promise.h"
#include "kestrune/media/webrtc_host_rate_control.h"
#include "kestrune/media/webrtc_host_sdp.h"
#include "kestrune/shims/codec_preferences_shim.h"
#include "tolvek/log/tvk_log.h"

namespace kestrune {

namespace {

constexpr const char* kTrackId = "video";
constexpr const char* kStreamId = "quillmar-rdp";
constexpr const char* kChannelLabel = "input";
constexpr int kMaxFramesPerSecond = 30;
// The capture's first frame (which gives the size, hence the level) comes within milliseconds of
// its start; without one by then the offer names the default level.
constexpr auto kFrameSizeWait = std::chrono::seconds(3);
constexpr auto kFrameSizePoll = std::chrono::milliseconds(1);
// RTP header extension ids of the video section (1-14 keeps the one-byte header form): the
// playout-delay request, and the transport-wide sequence number the viewer's congestion
// feedback refers to.
constexpr guint kPlayoutDelayExtmapId = 1;
constexpr guint kTransportCcExtmapId = 2;
constexpr const char* kTransportCcUri =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";

const QLoggingCategory& hostLog() { return tolvek::TVKLog::logger("webrtc-host"); }

void ensureGstreamer() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

HostFailure failure(HostError error, std::string description = {}) {
  if (description.empty()) {
    switch (error) {
      case HostError::peerConnectionFailed: description = "the peer connection could not be created"; break;
      case HostError::noPeerConnection: description = "there is no peer connection"; break;
      case HostError::libraryError: description = "webrtcbin reported an error"; break;
    }
  }
  return HostFailure{error, std::move(description)};
}

// The pipeline of one connection. Encoder settings: what a phone decodes at low latency, at the
// bitrate the rate control sets (at most 2.5 Mbit/s); the caps filter pins constrained baseline; no
// scaler, so the resolution is kept. The source caps the frame rate at 30 (less on a narrow path);
// when the encoder falls behind, appsrc drops the oldest frame.
std::string pipelineDescription() {
  return "appsrc name=src is-live=true format=time do-timestamp=true max-buffers=2 leaky-type=downstream "
         "! x264enc name=encoder tune=zerolatency speed-preset=ultrafast bitrate=" +
         std::to_string(WebRTCHostRateControl::kLimits.startBps / 1000) +
         " vbv-buf-capacity=" + std::to_string(StreamRatePlan::kRateBufferMs) +
         " key-int-max=120 "
         "! video/x-h264,profile=constrained-baseline "
         "! rtph264pay name=pay config-interval=-1 aggregate-mode=zero-latency "
         "! application/x-rtp,media=video,encoding-name=H264,payload=96 "
         "! webrtcbin name=webrtc bundle-policy=max-bundle";
}

// codec-preferences caps for the ordered capability list. The H.264 profile-level-id is left out:
// 42e01f here would hold x264 to level 3.1, which refuses 1080p; the offer gets the level the
// encoder actually runs at instead. The payloader's SSRC, the header extensions and the
// transport-wide feedback request ride on the first entry, so the offer carries them before any
// frame has been encoded (once per entry would repeat the lines).
GstCaps* preferenceCaps(const std::vector<CodecCapability>& codecs, guint ssrc) {
  GstCaps* caps = gst_caps_new_empty();
  for (const auto& c : codecs) {
    GstStructure* s = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, "video", "encoding-name",
                                        G_TYPE_STRING, c.name.c_str(), "payload", G_TYPE_INT, c.payloadType,
                                        "clock-rate", G_TYPE_INT, c.clockRate, nullptr);
    for (const auto& [key, value] : c.parameters) {
      if (key == "profile-level-id") continue;
      gst_structure_set(s, key.c_str(), G_TYPE_STRING, value.c_str(), nullptr);
    }
    if (gst_caps_is_empty(caps)) {
      gst_structure_set(s, "ssrc", G_TYPE_UINT, ssrc, "rtcp-fb-transport-cc", G_TYPE_BOOLEAN, TRUE, nullptr);
      const std::string playoutDelay = "extmap-" + std::to_string(kPlayoutDelayExtmapId);
      gst_structure_set(s, playoutDelay.c_str(), G_TYPE_STRING, PlayoutDelayHeaderExtension::kUri, nullptr);
      const std::string transportCc = "extmap-" + std::to_string(kTransportCcExtmapId);
      gst_structure_set(s, transportCc.c_str(), G_TYPE_STRING, kTransportCcUri, nullptr);
    }
    gst_caps_append_structure(caps, s);
  }
  return caps;
}

// Signal handlers reach the host through this and do nothing once it is gone.
struct Shared {
  std::mutex mutex;
  std::function<void(IceCandidate)> onLocalIce;
  std::function<void()> onChannelOpen;
  std::function<void(std::string)> onInputData;
  std::function<void(PeerConnectionState)> onConnectionState;
  GstWebRTCDataChannel* inputChannel = nullptr;  // owned reference

  ~Shared() {
    if (inputChannel) gst_object_unref(inputChannel);
  }
};
using WeakShared = std::weak_ptr<Shared>;

void freeWeak(gpointer data, GClosure*) { delete static_cast<WeakShared*>(data); }

template <class Fn>
gulong connect(gpointer instance, const char* signal, Fn handler, const std::shared_ptr<Shared>& shared) {
  return g_signal_connect_data(instance, signal, G_CALLBACK(handler), new WeakShared(shared), freeWeak,
                               GConnectFlags(0));
}

void onChannelReadyState(GstWebRTCDataChannel* channel, GParamSpec*, gpointer data) {
  auto shared = static_cast<WeakShared*>(data)->lock();
  if (!shared) return;
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
  g_object_get(channel, "ready-state", &state, nullptr);
  if (state != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return;
  std::function<void()> callback;
  {
    std::lock_guard lock(shared->mutex);
    callback = shared->onChannelOpen;
  }
  if (callback) callback();
}

void deliverInput(const std::shared_ptr<Shared>& shared, std::string bytes) {
  std::function<void(std::string)> callback;
  {
    std::lock_guard lock(shared->mutex);
    callback = shared->onInputData;
  }
  if (callback) callback(std::move(bytes));
}

void onChannelString(GstWebRTCDataChannel*, gchar* text, gpointer data) {
  auto shared = static_cast<WeakShared*>(data)->lock();
  if (shared) deliverInput(shared, text ? std::string(text) : std::string());
}

void onChannelData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
  auto shared = static_cast<WeakShared*>(data)->lock();
  if (!shared) return;
  gsize size = 0;
  const auto* raw = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  deliverInput(shared, raw ? std::string(raw, size) : std::string());
}

void watchChannel(GstWebRTCDataChannel* channel, const std::shared_ptr<Shared>& shared) {
  connect(channel, "notify::ready-state", onChannelReadyState, shared);
  connect(channel, "on-message-string", onChannelString, shared);
  connect(channel, "on-message-data", onChannelData, shared);
}

void unwatchChannel(GstWebRTCDataChannel* channel) {
  g_signal_handlers_disconnect_matched(channel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(onChannelReadyState), nullptr);
  g_signal_handlers_disconnect_matched(channel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(onChannelString), nullptr);
  g_signal_handlers_disconnect_matched(channel, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(onChannelData), nullptr);
}

void onIceCandidate(GstElement* webrtc, guint mlineIndex, gchar* candidate, gpointer data) {
  auto shared = static_cast<WeakShared*>(data)->lock();
  if (!shared || !candidate) return;
  IceCandidate ice{candidate, std::nullopt, static_cast<int32_t>(mlineIndex)};
  GstWebRTCSessionDescription* local = nullptr;
  g_object_get(webrtc, "local-description", &local, nullptr);
  if (local) {
    if (mlineIndex < gst_sdp_message_medias_len(local->sdp)) {
      const GstSDPMedia* media = gst_sdp_message_get_media(local->sdp, mlineIndex);
      if (const gchar* mid = gst_sdp_media_get_attribute_val(media, "mid")) ice.sdpMid = mid;
    }
    gst_webrtc_session_description_free(local);
  }
  std::function<void(IceCandidate)> callback;
  {
    std::lock_guard lock(shared->mutex);
    callback = shared->onLocalIce;
  }
  if (callback) callback(std::move(ice));
}

void onConnectionStateChanged(GstElement* webrtc, GParamSpec*, gpointer data) {
  auto shared = static_cast<WeakShared*>(data)->lock();
  if (!shared) return;
  GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  g_object_get(webrtc, "connection-state", &state, nullptr);
  qCInfo(hostLog(), "pc state: %ld", static_cast<long>(state));
  std::function<void(PeerConnectionState)> callback;
  {
    std::lock_guard lock(shared->mutex);
    callback = shared->onConnectionState;
  }
  if (callback) callback(static_cast<PeerConnectionState>(state));
}

void onRemoteDataChannel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
  auto shared = static_cast<WeakShared*>(data)->lock();
  if (!shared || !channel) return;
  gchar* label = nullptr;
  g_object_get(channel, "label", &label, nullptr);
  const bool isInput = label && std::string(label) == kChannelLabel;
  g_free(label);
  if (!isInput) return;
  GstWebRTCDataChannel* previous = nullptr;
  {
    std::lock_guard lock(shared->mutex);
    previous = shared->inputChannel;
    shared->inputChannel = GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel));
  }
  watchChannel(channel, shared);
  if (previous) gst_object_unref(previous);
}

GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer) {
  const auto type = GST_MESSAGE_TYPE(message);
  if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_WARNING) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (type == GST_MESSAGE_ERROR) {
      gst_message_parse_error(message, &error, &debug);
    } else {
      gst_message_parse_warning(message, &error, &debug);
    }
    qCWarning(hostLog(), "pipeline %s from %s: %s", type == GST_MESSAGE_ERROR ? "error" : "warning",
              GST_OBJECT_NAME(GST_MESSAGE_SRC(message)), error ? error->message : "");
    if (error) g_error_free(error);
    g_free(debug);
  }
  // Nobody pops this bus; a dropped message is ours to release.
  gst_message_unref(message);
  return GST_BUS_DROP;
}

// The libnice agent behind webrtcbin, when this GStreamer exposes it (owned reference).
NiceAgent* niceAgentOf(GstElement* webrtc) {
  GstWebRTCICE* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (!ice) return nullptr;
  NiceAgent* agent = nullptr;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) g_object_get(ice, "agent", &agent, nullptr);
  gst_object_unref(ice);
  return agent;
}

// libnice gathers on every interface but loopback; the switch adds 127.0.0.1 on top, for a
// viewer (or test) on this machine. Naming any address replaces discovery, so the others go too.
void addLoopbackAddress(NiceAgent* agent) {
  GList* ips = nice_interfaces_get_local_ips(FALSE);
  ips = g_list_append(ips, g_strdup("127.0.0.1"));
  for (GList* l = ips; l; l = l->next) {
    NiceAddress address;
    nice_address_init(&address);
    if (nice_address_set_from_string(&address, static_cast<const char*>(l->data))) {
      nice_agent_add_local_address(agent, &address);
    }
  }
  g_list_free_full(ips, g_free);
}

void configureIceAgent(GstElement* webrtc, bool loopback) {
  if (NiceAgent* agent = niceAgentOf(webrtc)) {
    // No UPnP: it would multicast SSDP on the LAN and map router ports nobody asked for.
    g_object_set(agent, "upnp", FALSE, nullptr);
    if (loopback) addLoopbackAddress(agent);
    g_object_unref(agent);
  } else if (loopback) {
    qCWarning(hostLog(), "KTN_ICE_LOOPBACK: the ICE agent exposes no libnice agent");
  }
}

// Emits `signal` with a new promise (after `args`) and blocks until webrtcbin replies. Only for
// threads that may block; the reply is the caller's to free (nullptr without one).
template <class... Args>
GstStructure* emitAndWait(GstElement* webrtc, const char* signal, Args... args) {
  GstPromise* promise = gst_promise_new();
  g_signal_emit_by_name(webrtc, signal, args..., promise);
  GstStructure* reply = nullptr;
  if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED && gst_promise_get_reply(promise)) {
    reply = gst_structure_copy(gst_promise_get_reply(promise));
  }
  gst_promise_unref(promise);
  return reply;
}

// One offer on a throwaway pipeline, set as local description: loads every plugin a connection
// pulls in (SRTP, libnice, RTP session, SCTP), makes the process's DTLS certificate, and starts
// gathering once. A first viewer then pays ~3 ms for its offer instead of ~60-700 ms.
void rehearseOffer() {
  GstElement* pipeline = gst_parse_launch(pipelineDescription().c_str(), nullptr);
  if (!pipeline) return;
  GstElement* webrtc = gst_bin_get_by_name(GST_BIN(pipeline), "webrtc");
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, onBusMessage, nullptr, nullptr);
  gst_object_unref(bus);
  configureIceAgent(webrtc, false);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
    GstWebRTCDataChannel* channel = nullptr;
    g_signal_emit_by_name(webrtc, "create-data-channel", kChannelLabel, nullptr, &channel);
    GstWebRTCSessionDescription* offer = nullptr;
    if (GstStructure* reply = emitAndWait(webrtc, "create-offer", static_cast<GstStructure*>(nullptr))) {
      gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
      gst_structure_free(reply);
    }
    if (offer) {
      if (GstStructure* reply = emitAndWait(webrtc, "set-local-description", offer)) gst_structure_free(reply);
      gst_webrtc_session_description_free(offer);
    }
    if (channel) gst_object_unref(channel);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(webrtc);
  gst_object_unref(pipeline);
}

bool loopbackRequested() {
  const char* value = std::getenv("KTN_ICE_LOOPBACK");
  return value && std::string(value) == "1";
}

}  // namespace

struct WebRTCHost::Impl {
  std::shared_ptr<AppsrcVideoSource> source = std::make_shared<AppsrcVideoSource>();
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  GstPad* videoPad = nullptr;  // webrtcbin's sink pad of the video track (the "sender")
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  GstElement* payloader = nullptr;
  // The extensions on the payloader (1.22 cannot list them).
  std::optional<unsigned> playoutDelayId;
  std::optional<unsigned> transportCcId;
  std::unique_ptr<WebRTCHostRateControl> rateControl;
  std::unique_ptr<QTimer> rateTimer;

  ~Impl() { shutDown(); }

  void shutDown() {
    GstWebRTCDataChannel* channel = nullptr;
    {
      std::lock_guard lock(shared->mutex);
      channel = shared->inputChannel;
      shared->inputChannel = nullptr;
    }
    if (channel) {
      unwatchChannel(channel);
      gst_webrtc_data_channel_close(channel);
      gst_object_unref(channel);
    }
    rateTimer.reset();
    rateControl.reset();
    // No more frames into this pipeline; waits for a push in progress.
    source->detach();
    if (videoPad) gst_object_unref(videoPad);
    videoPad = nullptr;
    if (transceiver) gst_object_unref(transceiver);
    transceiver = nullptr;
    if (payloader) gst_object_unref(payloader);
    payloader = nullptr;
    playoutDelayId.reset();
    transportCcId.reset();
    if (pipeline) {
      g_signal_handlers_disconnect_matched(webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                           reinterpret_cast<gpointer>(onIceCandidate), nullptr);
      g_signal_handlers_disconnect_matched(webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                           reinterpret_cast<gpointer>(onConnectionStateChanged), nullptr);
      g_signal_handlers_disconnect_matched(webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                           reinterpret_cast<gpointer>(onRemoteDataChannel), nullptr);
      // Joins every streaming, ICE and DTLS thread of the connection.
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(webrtc);
      gst_object_unref(pipeline);
    }
    webrtc = nullptr;
    pipeline = nullptr;
  }

  // Asks the viewer to render every frame as soon as it is decoded (playout delay 0-0).
  void sendPlayoutDelay(guint id) {
    GstRTPHeaderExtension* ext = PlayoutDelayHeaderExtension::create(id, 0, 0);
    g_signal_emit_by_name(payloader, "add-extension", ext);
    gst_object_unref(ext);
    playoutDelayId = id;
  }

  // Numbers every packet for the viewer's transport-wide feedback (rtpsession keeps the count).
  void sendTransportCc(guint id) {
    GstRTPHeaderExtension* ext = gst_rtp_header_extension_create_from_uri(kTransportCcUri);
    if (!ext) {
      qCWarning(hostLog(), "no transport-wide sequence number extension: no congestion feedback");
      return;
    }
    gst_rtp_header_extension_set_id(ext, id);
    g_signal_emit_by_name(payloader, "add-extension", ext);
    gst_object_unref(ext);
    transportCcId = id;
  }

  // An extension stays only as the answer accepted it: an answer without it (or with it
  // inactive for us) stops it, one that moved it to another id gets it there.
  void keepExtensionsAcceptedBy(const std::string& answer) {
    if (!payloader) return;
    const std::optional<unsigned> playoutDelay = acceptedExtmapId(answer, PlayoutDelayHeaderExtension::kUri);
    const std::optional<unsigned> transportCc = acceptedExtmapId(answer, kTransportCcUri);
    if (playoutDelay == playoutDelayId && transportCc == transportCcId) return;
    g_signal_emit_by_name(payloader, "clear-extensions");
    playoutDelayId.reset();
    transportCcId.reset();
    if (playoutDelay) sendPlayoutDelay(*playoutDelay);
    if (transportCc) sendTransportCc(*transportCc);
  }

  // Level byte of the stream the encoder is producing, from the payloader's caps.
  std::optional<uint8_t> senderLevel() const {
    if (!videoPad) return std::nullopt;
    GstCaps* caps = gst_pad_get_current_caps(videoPad);
    if (!caps) return std::nullopt;
    std::optional<uint8_t> level;
    if (gst_caps_get_size(caps) > 0) {
      if (const gchar* id = gst_structure_get_string(gst_caps_get_structure(caps, 0), "profile-level-id")) {
        level = levelOfProfileLevelId(id);
      }
    }
    gst_caps_unref(caps);
    return level;
  }
};

WebRTCHost::WebRTCHost() : impl_(std::make_shared<Impl>()) { ensureGstreamer(); }

WebRTCHost::~WebRTCHost() { impl_->shutDown(); }

void WebRTCHost::warmUp() {
  static std::once_flag once;
  std::call_once(once, [] {
    ensureGstreamer();
    rehearseOffer();
  });
}

std::shared_ptr<AppsrcVideoSource> WebRTCHost::videoSource() const { return impl_->source; }

void WebRTCHost::setOnLocalIce(std::function<void(IceCandidate)> callback) {
  std::lock_guard lock(impl_->shared->mutex);
  impl_->shared->onLocalIce = std::move(callback);
}

void WebRTCHost::setOnChannelOpen(std::function<void()> callback) {
  std::lock_guard lock(impl_->shared->mutex);
  impl_->shared->onChannelOpen = std::move(callback);
}

void WebRTCHost::setOnInputData(std::function<void(std::string)> callback) {
  std::lock_guard lock(impl_->shared->mutex);
  impl_->shared->onInputData = std::move(callback);
}

void WebRTCHost::setOnConnectionState(std::function<void(PeerConnectionState)> callback) {
  std::lock_guard lock(impl_->shared->mutex);
  impl_->shared->onConnectionState = std::move(callback);
}

bool WebRTCHost::hasConnection() const { return impl_->pipeline != nullptr; }

std::optional<unsigned> WebRTCHost::playoutDelayExtensionId() const { return impl_->playoutDelayId; }

std::optional<unsigned> WebRTCHost::transportCcExtensionId() const { return impl_->transportCcId; }

std::optional<StreamStats> WebRTCHost::streamStats() const {
  if (!impl_->rateControl) return std::nullopt;
  return impl_->rateControl->stats();
}

HostStatus WebRTCHost::createConnection(std::vector<tolvek::IceServer> iceServers) {
  Impl& d = *impl_;
  // A pipeline nobody holds would keep its threads: replace means shut down first.
  d.shutDown();

  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(pipelineDescription().c_str(), &error);
  if (!pipeline || error) {
    std::string text = error ? error->message : "no pipeline";
    if (error) g_error_free(error);
    if (pipeline) gst_object_unref(pipeline);
    return failure(HostError::peerConnectionFailed, "pipeline: " + text);
  }
  d.pipeline = pipeline;
  d.webrtc = gst_bin_get_by_name(GST_BIN(pipeline), "webrtc");
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, onBusMessage, nullptr, nullptr);
  gst_object_unref(bus);

  // ICE servers, in the given order (webrtcbin keeps the first STUN server only).
  const WebRTCBinIceServers servers = toWebRTCBinIceServers(iceServers);
  if (servers.stunServer) g_object_set(d.webrtc, "stun-server", servers.stunServer->c_str(), nullptr);
  for (const auto& turn : servers.turnServers) {
    gboolean added = FALSE;
    g_signal_emit_by_name(d.webrtc, "add-turn-server", turn.c_str(), &added);
  }
  configureIceAgent(d.webrtc, loopbackRequested());

  connect(d.webrtc, "on-ice-candidate", onIceCandidate, d.shared);
  connect(d.webrtc, "notify::connection-state", onConnectionStateChanged, d.shared);
  connect(d.webrtc, "on-data-channel", onRemoteDataChannel, d.shared);

  // The payloader's link made the video sink pad and its transceiver.
  GstIterator* pads = gst_element_iterate_sink_pads(d.webrtc);
  GValue item = G_VALUE_INIT;
  if (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
    d.videoPad = GST_PAD(g_value_dup_object(&item));
    g_value_unset(&item);
  }
  gst_iterator_free(pads);
  if (d.videoPad) g_object_get(d.videoPad, "transceiver", &d.transceiver, nullptr);
  if (!d.videoPad || !d.transceiver) return failure(HostError::peerConnectionFailed, "no video transceiver");
  g_object_set(d.videoPad, "msid", kStreamId, nullptr);
  // NACK answered with RTX: a lost packet costs a round trip, not a frozen picture until the next
  // key frame.
  g_object_set(d.transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "do-nack", TRUE,
               nullptr);

  // Chosen here rather than by the payloader at its first buffer, so the offer need not wait.
  const guint ssrc = g_random_int_range(1, G_MAXINT32);
  d.payloader = gst_bin_get_by_name(GST_BIN(pipeline), "pay");
  g_object_set(d.payloader, "ssrc", ssrc, nullptr);
  // Header extensions are ours to choose: none comes back from caps once the answer dropped it.
  g_object_set(d.payloader, "auto-header-extension", FALSE, nullptr);
  d.sendPlayoutDelay(kPlayoutDelayExtmapId);
  d.sendTransportCc(kTransportCcExtmapId);
  GstCaps* preferences = preferenceCaps(preferH264(senderVideoCapabilities()), ssrc);
  if (GError* rejected = KTNSetCodecPreferences(d.transceiver, preferences)) {
    qCCritical(hostLog(), "setCodecPreferences failed: %s", rejected->message);
    g_error_free(rejected);
  }
  gst_caps_unref(preferences);

  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    return failure(HostError::peerConnectionFailed, "the pipeline did not start");
  }

  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(d.webrtc, "create-data-channel", kChannelLabel, nullptr, &channel);
  if (channel) {
    watchChannel(channel, d.shared);
    std::lock_guard lock(d.shared->mutex);
    d.shared->inputChannel = channel;
  }

  GstElement* appsrc = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  GstElement* encoder = gst_bin_get_by_name(GST_BIN(pipeline), "encoder");
  d.source->attach(appsrc, encoder);
  d.rateControl = std::make_unique<WebRTCHostRateControl>(d.webrtc, encoder, d.payloader, d.source);
  d.rateTimer = std::make_unique<QTimer>();
  QObject::connect(d.rateTimer.get(), &QTimer::timeout, [control = d.rateControl.get()] { control->tick(); });
  d.rateTimer->start(WebRTCHostRateControl::kTickInterval);
  gst_object_unref(encoder);
  gst_object_unref(appsrc);
  return HostOk{};
}

namespace {

// Keeps an element alive across suspensions of a coroutine.
struct ElementRef {
  explicit ElementRef(GstElement* e) : element(e ? GST_ELEMENT(gst_object_ref(e)) : nullptr) {}
  ~ElementRef() {
    if (element) gst_object_unref(element);
  }
  ElementRef(const ElementRef&) = delete;
  ElementRef& operator=(const ElementRef&) = delete;
  GstElement* element;
};

GstSDPMessage* parseSdp(const std::string& text) {
  GstSDPMessage* message = nullptr;
  gst_sdp_message_new(&message);
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.data()), static_cast<guint>(text.size()),
                                   message) != GST_SDP_OK) {
    gst_sdp_message_free(message);
    return nullptr;
  }
  return message;
}

// Sets the local or remote description (taking `message`) and waits for webrtcbin's verdict.
QCoro::Task<HostStatus> setDescription(std::shared_ptr<WebRTCHost::Impl> impl, const char* signal,
                                       GstWebRTCSDPType type, GstSDPMessage* message) {
  ElementRef webrtc(impl->webrtc);
  GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(type, message);
  GstReply reply = co_await PromiseAwaitable(
      [&](GstPromise* promise) { g_signal_emit_by_name(webrtc.element, signal, description, promise); });
  gst_webrtc_session_description_free(description);
  if (impl->webrtc != webrtc.element) co_return failure(HostError::noPeerConnection);
  if (auto error = reply.error()) co_return failure(HostError::libraryError, *error);
  co_return HostStatus(HostOk{});
}

QCoro::Task<HostResult<std::string>> makeOffer(std::shared_ptr<WebRTCHost::Impl> impl) {
  if (!impl->webrtc) co_return failure(HostError::noPeerConnection);
  ElementRef webrtc(impl->webrtc);
  // The level follows the frame size; the encoder's own word on it, when it has spoken, wins.
  const auto offeredLevel = [&impl]() -> std::optional<uint8_t> {
    if (auto level = impl->senderLevel()) return level;
    const auto [width, height] = impl->source->frameSize();
    return levelIdcForFrame(width, height, kMaxFramesPerSecond);
  };
  const auto deadline = std::chrono::steady_clock::now() + kFrameSizeWait;
  while (!offeredLevel() && std::chrono::steady_clock::now() < deadline) {
    co_await QCoro::sleepFor(kFrameSizePoll);
    if (impl->webrtc != webrtc.element) co_return failure(HostError::noPeerConnection);
  }
  const std::optional<uint8_t> level = offeredLevel();
  if (!level) qCWarning(hostLog(), "no video frame yet: offering the default level");

  GstReply offerReply = co_await PromiseAwaitable(
      [&](GstPromise* promise) { g_signal_emit_by_name(webrtc.element, "create-offer", nullptr, promise); });
  if (impl->webrtc != webrtc.element) co_return failure(HostError::noPeerConnection);
  if (auto error = offerReply.error()) co_return failure(HostError::libraryError, *error);
  GstWebRTCSessionDescription* offer = nullptr;
  if (!offerReply.get() ||
      !gst_structure_get(offerReply.get(), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr) ||
      !offer) {
    co_return failure(HostError::libraryError, "webrtcbin made no offer");
  }
  gchar* text = gst_sdp_message_as_text(offer->sdp);
  gst_webrtc_session_description_free(offer);
  // Constrained baseline at the level the encoder needs (1080p does not fit 42e01f's 3.1), and our
  // track id where webrtcbin writes its transceiver's name.
  std::string sdp = withTrackId(withConstrainedBaselineProfile(text, level), kStreamId, kTrackId);
  g_free(text);

  GstSDPMessage* message = parseSdp(sdp);
  if (!message) co_return failure(HostError::libraryError, "webrtcbin made an offer it cannot parse");
  auto set = co_await setDescription(impl, "set-local-description", GST_WEBRTC_SDP_TYPE_OFFER, message);
  if (!set.ok()) co_return set.failure();
  co_return sdp;
}

QCoro::Task<HostStatus> applyAnswer(std::shared_ptr<WebRTCHost::Impl> impl, std::string sdp) {
  if (!impl->webrtc) co_return failure(HostError::noPeerConnection);
  GstSDPMessage* message = parseSdp(sdp);
  if (!message) co_return failure(HostError::libraryError, "the answer is not valid SDP");
  auto set = co_await setDescription(impl, "set-remote-description", GST_WEBRTC_SDP_TYPE_ANSWER, message);
  if (set.ok()) impl->keepExtensionsAcceptedBy(sdp);
  co_return set;
}

}  // namespace

QCoro::Task<HostResult<std::string>> WebRTCHost::createOffer() { return makeOffer(impl_); }

QCoro::Task<HostStatus> WebRTCHost::setRemoteAnswer(std::string sdp) { return applyAnswer(impl_, std::move(sdp)); }

QCoro::Task<> WebRTCHost::addRemoteIce(std::string candidate, std::optional<std::string> sdpMid,
                                       std::optional<int32_t> sdpMLineIndex) {
  // webrtcbin matches candidates by m-line index only and reports no result for them.
  (void)sdpMid;
  if (impl_->webrtc && sdpMLineIndex.value_or(0) >= 0) {
    g_signal_emit_by_name(impl_->webrtc, "add-ice-candidate", static_cast<guint>(sdpMLineIndex.value_or(0)),
                          candidate.c_str());
  }
  co_return;
}

void WebRTCHost::sendHostMessage(const tolvek::HostMessage& message) {
  GstWebRTCDataChannel* channel = nullptr;
  {
    std::lock_guard lock(impl_->shared->mutex);
    if (impl_->shared->inputChannel) channel = GST_WEBRTC_DATA_CHANNEL(gst_object_ref(impl_->shared->inputChannel));
  }
  if (!channel) return;
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
  g_object_get(channel, "ready-state", &state, nullptr);
  if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
    std::string text;
    try {
      text = tolvek::encodeHostMessage(message);
    } catch (const std::exception&) {
      text.clear();
    }
    if (!text.empty()) gst_webrtc_data_channel_send_string(channel, text.c_str());
  }
  gst_object_unref(channel);
}

void WebRTCHost::close() { impl_->shutDown(); }

}  // namespace kestrune
