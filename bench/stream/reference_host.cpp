// The pipeline a user would put together to stream an X display to a browser, as the yardstick
// for the host: ximagesrc ! videoconvert ! x264enc ! rtph264pay ! webrtcbin, with the host's
// encoder settings (2.5 Mbit/s, 30 frames a second, zero-latency ultrafast, constrained baseline).
// It speaks JSON lines on stdio, the same signaling the benchmark's Chromium answerer takes:
//   in:  {"type":"connect"} {"type":"answer","sdp"} {"type":"ice","candidate","sdpMLineIndex"}
//        {"type":"disconnect"} {"type":"quit"}
//   out: {"type":"ready"} {"type":"offer","sdp"} {"type":"ice","candidate","sdpMLineIndex"}
//        {"type":"error","message"}
// Every connect builds a new pipeline, as the host makes a new peer per viewer. ICE uses
// 127.0.0.1 only. DISPLAY names the X server.
#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#pragma pop_macro("signals")

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "support/loopback_webrtcbin.h"

namespace {

using nlohmann::json;

// gst_parse_launch text; connectPeer looks up the element named "webrtc". x264enc's bitrate is in
// kbit/s, key-int-max=120 allows at most 4 s between keyframes at 30 fps, and config-interval=-1
// makes the payloader send SPS/PPS with every keyframe.
const char* kPipeline =
    "ximagesrc ! video/x-raw,framerate=30/1 ! videoconvert "
    "! x264enc tune=zerolatency speed-preset=ultrafast bitrate=2500 key-int-max=120 "
    "! video/x-h264,profile=constrained-baseline "
    "! rtph264pay config-interval=-1 aggregate-mode=zero-latency "
    "! application/x-rtp,media=video,encoding-name=H264,payload=96 "
    "! webrtcbin name=webrtc bundle-policy=max-bundle";

// emit runs from GStreamer threads (ICE candidates) as well as from the main loop; the lock keeps
// each line whole on stdout.
std::mutex outMutex;

void emit(const json& event) {
  // The line is formatted outside the lock, so the lock covers only the write and the flush.
  const std::string line = event.dump() + "\n";
  std::lock_guard lock(outMutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void emitError(const std::string& message) { emit({{"type", "error"}, {"message", message}}); }

// At most one peer at a time; it holds its own references to the pipeline, the webrtcbin and the
// data channel, all dropped in disconnectPeer.
struct Peer {
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  GstWebRTCDataChannel* channel = nullptr;
};

Peer peer;
GMainLoop* loop = nullptr;

void onIceCandidate(GstElement*, guint mline, gchar* candidate, gpointer) {
  emit({{"type", "ice"}, {"candidate", candidate}, {"sdpMLineIndex", mline}});
}

void onOfferSet(GstPromise* promise, gpointer) { gst_promise_unref(promise); }

// data is the extra reference taken in connectPeer; each path out drops it exactly once.
void onOfferCreated(GstPromise* promise, gpointer data) {
  auto* webrtc = static_cast<GstElement*>(data);
  GstWebRTCSessionDescription* offer = nullptr;
  const GstStructure* reply = gst_promise_get_reply(promise);
  // offer stays null if the promise has no reply or the reply has no offer field.
  if (reply) gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
  gst_promise_unref(promise);
  if (!offer) {
    emitError("webrtcbin made no offer");
    gst_object_unref(webrtc);
    return;
  }
  // Out before the local description is set, so that no candidate overtakes it.
  gchar* text = gst_sdp_message_as_text(offer->sdp);
  emit({{"type", "offer"}, {"sdp", text}});
  g_free(text);
  g_signal_emit_by_name(webrtc, "set-local-description", offer,
                        gst_promise_new_with_change_func(onOfferSet, nullptr, nullptr));
  gst_webrtc_session_description_free(offer);
  gst_object_unref(webrtc);
}

// A no-op when nothing is connected, so repeated disconnects are harmless. The ICE handler is
// removed first so that teardown emits no candidates for the old peer.
void disconnectPeer() {
  if (!peer.pipeline) return;
  g_signal_handlers_disconnect_by_func(peer.webrtc, reinterpret_cast<gpointer>(onIceCandidate), nullptr);
  if (peer.channel) gst_object_unref(peer.channel);
  gst_element_set_state(peer.pipeline, GST_STATE_NULL);
  gst_object_unref(peer.webrtc);
  gst_object_unref(peer.pipeline);
  // Clearing all three fields makes the next call a no-op.
  peer = {};
}

void connectPeer() {
  disconnectPeer();
  GError* error = nullptr;
  peer.pipeline = gst_parse_launch(kPipeline, &error);
  // gst_parse_launch can return a pipeline together with an error; both count as failure here.
  if (!peer.pipeline || error) {
    emitError(error ? error->message : "no pipeline");
    if (error) g_error_free(error);
    if (peer.pipeline) gst_object_unref(peer.pipeline);
    peer = {};
    return;
  }
  peer.webrtc = gst_bin_get_by_name(GST_BIN(peer.pipeline), "webrtc");
  // Checked before the ICE handler is connected and before PLAYING; on failure the partly built
  // peer is torn down.
  if (!testsupport::gatherOnLoopbackOnly(peer.webrtc)) {
    emitError("webrtcbin exposes no libnice agent: it would gather on every interface");
    disconnectPeer();
    return;
  }
  // Connected before the pipeline starts and before the offer is made, so no candidate is missed.
  g_signal_connect(peer.webrtc, "on-ice-candidate", G_CALLBACK(onIceCandidate), nullptr);
  if (gst_element_set_state(peer.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    emitError("the pipeline did not start");
    disconnectPeer();
    return;
  }
  // Made before create-offer so that the offer already contains the data channel.
  g_signal_emit_by_name(peer.webrtc, "create-data-channel", "input", nullptr, &peer.channel);
  g_signal_emit_by_name(
      peer.webrtc, "create-offer", nullptr,
      gst_promise_new_with_change_func(onOfferCreated, gst_object_ref(peer.webrtc), nullptr));
}

// Ignored without a peer. The description takes ownership of message, so freeing answer also frees
// message.
void setAnswer(const std::string& sdp) {
  if (!peer.webrtc) return;
  GstSDPMessage* message = nullptr;
  gst_sdp_message_new(&message);
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()),
                                   static_cast<guint>(sdp.size()), message) != GST_SDP_OK) {
    gst_sdp_message_free(message);
    emitError("the answer is not SDP");
    return;
  }
  GstWebRTCSessionDescription* answer =
      gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
  // No promise is passed, so a rejected answer is not reported.
  g_signal_emit_by_name(peer.webrtc, "set-remote-description", answer, nullptr);
  gst_webrtc_session_description_free(answer);
}

void handle(const std::string& line) {
  // With exceptions disabled, malformed JSON yields a discarded value, and the object check then
  // drops it silently.
  json cmd = json::parse(line, nullptr, false);
  if (!cmd.is_object() || !cmd.contains("type") || !cmd["type"].is_string()) return;
  const std::string type = cmd["type"];
  if (type == "connect") {
    connectPeer();
  } else if (type == "answer" && cmd.contains("sdp") && cmd["sdp"].is_string()) {
    setAnswer(cmd["sdp"]);
  } else if (type == "ice" && peer.webrtc && cmd.contains("candidate") && cmd["candidate"].is_string()) {
    const guint mline = cmd.value("sdpMLineIndex", 0u);
    g_signal_emit_by_name(peer.webrtc, "add-ice-candidate", mline,
                          cmd["candidate"].get<std::string>().c_str());
  } else if (type == "disconnect") {
    disconnectPeer();
  } else if (type == "quit") {
    g_main_loop_quit(loop);
  }
}

// The line keeps its newline, which the JSON parser skips as whitespace; a read that returns no
// text is skipped.
gboolean onStdin(GIOChannel* channel, GIOCondition, gpointer) {
  gchar* text = nullptr;
  gsize length = 0;
  const GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
  // End of stdin or a read error stops the loop, so closing stdin ends the process.
  if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
  }
  if (text) handle(std::string(text, length));
  g_free(text);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* in = g_io_channel_unix_new(0);
  // HUP is watched too, so a closed pipe wakes the callback, whose read then reports EOF.
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), onStdin, nullptr);
  // Sent before the loop runs; commands sent early wait on stdin until the loop starts.
  emit({{"type", "ready"}});
  g_main_loop_run(loop);
  // Tears down any peer still connected after quit or EOF.
  disconnectPeer();
  g_io_channel_unref(in);
  g_main_loop_unref(loop);
  return 0;
}
