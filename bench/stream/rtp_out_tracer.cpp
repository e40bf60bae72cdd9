// A GStreamer tracer ("rtpout", plugin "orvanebench") that times each frame from its buffer time
// stamp to its first RTP packet leaving the H.264 payloader, in any process that loads it:
//   GST_PLUGIN_PATH=<this folder> GST_TRACERS=rtpout ORVANE_BENCH_RTP_LOG=<file> <program>
// One line per frame: "<CLOCK_REALTIME ms> <latency µs>". A tracer needs nothing from the traced
// program, so the unmodified host and the reference pipeline are measured the same way.
// GST_PLUGIN_DEFINE names the package the plugin comes from.
#define PACKAGE "orvane-bench"
#include <gst/gst.h>
#include <gst/gsttracer.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

G_BEGIN_DECLS
#define RTP_OUT_TYPE_TRACER (rtp_out_tracer_get_type())
G_DECLARE_FINAL_TYPE(RtpOutTracer, rtp_out_tracer, RTP_OUT, TRACER, GstTracer)
G_END_DECLS

struct _RtpOutTracer {
  GstTracer parent;
};

G_DEFINE_TYPE(RtpOutTracer, rtp_out_tracer, GST_TYPE_TRACER)

namespace {

std::mutex logMutex;
FILE* logFile = nullptr;
std::atomic<GstClockTime> lastPts{GST_CLOCK_TIME_NONE};

bool isPayloaderSrc(GstPad* pad) {
  static GstElementFactory* payloader = gst_element_factory_find("rtph264pay");
  if (!payloader || GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return false;
  GstObject* parent = GST_OBJECT_PARENT(pad);
  return parent && GST_IS_ELEMENT(parent) && gst_element_get_factory(GST_ELEMENT(parent)) == payloader;
}

void record(GstPad* pad, GstBuffer* buffer) {
  if (!buffer || !isPayloaderSrc(pad)) return;
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  // Packets after the first of a frame carry its time stamp again.
  if (!GST_CLOCK_TIME_IS_VALID(pts) || lastPts.exchange(pts) == pts) return;
  // x264enc moves its output segment 1000 hours ahead (room for DTS before PTS): compare running times.
  GstClockTime frameRunning = pts;
  if (GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    if (segment && segment->format == GST_FORMAT_TIME) {
      frameRunning = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
    }
    gst_event_unref(event);
  }
  if (!GST_CLOCK_TIME_IS_VALID(frameRunning)) return;
  GstElement* element = GST_ELEMENT(GST_OBJECT_PARENT(pad));
  GstClock* clock = gst_element_get_clock(element);
  if (!clock) return;
  const GstClockTime running = gst_clock_get_time(clock) - gst_element_get_base_time(element);
  gst_object_unref(clock);
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  std::lock_guard lock(logMutex);
  if (!logFile) return;
  std::fprintf(logFile, "%.3f %.1f\n",
               static_cast<double>(wall.tv_sec) * 1e3 + static_cast<double>(wall.tv_nsec) / 1e6,
               (static_cast<double>(running) - static_cast<double>(frameRunning)) / 1e3);
  std::fflush(logFile);
}

void onPushPre(GObject*, GstClockTime, GstPad* pad, GstBuffer* buffer) { record(pad, buffer); }

void onPushListPre(GObject*, GstClockTime, GstPad* pad, GstBufferList* list) {
  if (list && gst_buffer_list_length(list) > 0) record(pad, gst_buffer_list_get(list, 0));
}

gboolean pluginInit(GstPlugin* plugin) { return gst_tracer_register(plugin, "rtpout", RTP_OUT_TYPE_TRACER); }

}  // namespace

static void rtp_out_tracer_class_init(RtpOutTracerClass*) {}

static void rtp_out_tracer_init(RtpOutTracer* self) {
  {
    std::lock_guard lock(logMutex);
    const char* path = std::getenv("ORVANE_BENCH_RTP_LOG");
    if (path && *path && !logFile) logFile = std::fopen(path, "a");
  }
  gst_tracing_register_hook(GST_TRACER(self), "pad-push-pre", G_CALLBACK(onPushPre));
  gst_tracing_register_hook(GST_TRACER(self), "pad-push-list-pre", G_CALLBACK(onPushListPre));
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, orvanebench, "Benchmark tracers", pluginInit, "1.0",
                  "Proprietary", "orvane-bench", "https://localhost/")
