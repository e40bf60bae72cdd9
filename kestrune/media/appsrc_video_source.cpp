#include "kestrune/media/appsrc_video_source.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kestrune {

namespace {

// A pool of I420 buffers of `info`'s size: a 1080p frame is 3 MB, which malloc would map and
// fault in afresh for every frame.
GstBufferPool* makePool(const GstVideoInfo& info) {
  GstBufferPool* pool = gst_buffer_pool_new();
  GstStructure* config = gst_buffer_pool_get_config(pool);
  GstCaps* caps = gst_video_info_to_caps(&info);
  // Frames in flight: the appsrc queue (2), the one x264 holds, the one kept for repeats.
  gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(GST_VIDEO_INFO_SIZE(&info)), 4, 0);
  gst_caps_unref(caps);
  if (!gst_buffer_pool_set_config(pool, config) || !gst_buffer_pool_set_active(pool, TRUE)) {
    gst_object_unref(pool);
    return nullptr;
  }
  return pool;
}

// A key frame asked for upstream reaches x264 as force-key-unit; x264 makes it from its next
// input, which a still screen may not send for a while: give it the last frame again. The
// encoder must hold the request before that frame reaches it (else the frame comes out as a
// delta and the key frame waits for the next change), so the event is handed over first.
GstPadProbeReturn onEncoderUpstreamEvent(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  thread_local bool handingOver = false;
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (handingOver || !event || !gst_video_event_is_force_key_unit(event)) return GST_PAD_PROBE_OK;
  auto source = static_cast<std::weak_ptr<AppsrcVideoSource>*>(data)->lock();
  if (!source) return GST_PAD_PROBE_OK;
  if (!source->admitKeyFrameRequest(static_cast<int64_t>(g_get_monotonic_time()) * 1000)) {
    return GST_PAD_PROBE_DROP;  // one is on its way; the viewer asks again if it is lost
  }
  handingOver = true;
  gst_pad_send_event(pad, event);  // passes through this probe again, then to the encoder
  handingOver = false;
  source->repeatLastFrame();
  return GST_PAD_PROBE_HANDLED;  // the event is consumed above
}

void freeWeakSource(gpointer data) { delete static_cast<std::weak_ptr<AppsrcVideoSource>*>(data); }

void releasePool(GstBufferPool*& pool) {
  if (!pool) return;
  gst_buffer_pool_set_active(pool, FALSE);
  gst_object_unref(pool);
  pool = nullptr;
}

}  // namespace

AppsrcVideoSource::AppsrcVideoSource() = default;

AppsrcVideoSource::~AppsrcVideoSource() {
  detach();
  std::lock_guard lock(mutex_);
  releasePool(pool_);
}

void AppsrcVideoSource::attach(GstElement* appsrc, GstElement* encoder) {
  std::lock_guard lock(mutex_);
  if (encoderPad_) {
    gst_pad_remove_probe(encoderPad_, probe_);
    gst_object_unref(encoderPad_);
    encoderPad_ = nullptr;
  }
  if (appsrc_) gst_object_unref(appsrc_);
  appsrc_ = appsrc ? GST_ELEMENT(gst_object_ref(appsrc)) : nullptr;
  std::weak_ptr<AppsrcVideoSource> self = weak_from_this();
  if (appsrc_ && encoder && !self.expired()) {
    encoderPad_ = gst_element_get_static_pad(encoder, "src");
    if (encoderPad_) {
      probe_ = gst_pad_add_probe(encoderPad_, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, onEncoderUpstreamEvent,
                                 new std::weak_ptr<AppsrcVideoSource>(self), freeWeakSource);
    }
  }
  if (last_) gst_buffer_unref(last_);
  last_ = nullptr;
  width_ = 0;
  height_ = 0;
  expectedWidth_ = 0;
  expectedHeight_ = 0;
  nextDueNs_ = 0;
  framesPerSecond_ = kMaxFramesPerSecond;
  lastKeyFrameNs_ = -1;
}

void AppsrcVideoSource::detach() { attach(nullptr); }

void AppsrcVideoSource::expectFrames(int width, int height) {
  std::lock_guard lock(mutex_);
  expectedWidth_ = width;
  expectedHeight_ = height;
}

std::pair<int, int> AppsrcVideoSource::frameSize() const {
  std::lock_guard lock(mutex_);
  if (width_ > 0) return {width_, height_};
  return {expectedWidth_, expectedHeight_};
}

uint64_t AppsrcVideoSource::framesPushed() const {
  std::lock_guard lock(mutex_);
  return pushed_;
}

void AppsrcVideoSource::setMaxFramesPerSecond(int framesPerSecond) {
  std::lock_guard lock(mutex_);
  framesPerSecond_ = std::clamp(framesPerSecond, 1, kMaxFramesPerSecond);
}

bool AppsrcVideoSource::admitKeyFrameRequest(int64_t nowNs) {
  std::lock_guard lock(mutex_);
  if (lastKeyFrameNs_ >= 0 && nowNs - lastKeyFrameNs_ < kKeyFrameIntervalNs) return false;
  lastKeyFrameNs_ = nowNs;
  return true;
}

void AppsrcVideoSource::pushFrame(const I420FrameView& frame) {
  if (frame.width <= 0 || frame.height <= 0 || frame.width % 2 || frame.height % 2) return;
  if (!frame.y || !frame.u || !frame.v) return;

  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, static_cast<guint>(frame.width),
                            static_cast<guint>(frame.height));
  // Held across the copy and the push: detach() waits for a push in flight before the pipeline
  // stops, and the pool is only replaced here.
  std::lock_guard lock(mutex_);
  if (!appsrc_) return;
  {
    // Frame-rate cap: a frame is taken when it is no earlier than one period after the last one
    // taken, less a quarter period of jitter; after a pause the schedule restarts at the frame.
    const int64_t period = 1'000'000'000 / framesPerSecond_;
    const int64_t tolerance = period / 4;
    const int64_t now = frame.timestampNs > 0
                            ? frame.timestampNs
                            : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
    if (nextDueNs_ != 0 && now < nextDueNs_ - tolerance) return;
    nextDueNs_ = std::max(nextDueNs_, now - tolerance) + period;
  }

  if (frame.width != width_ || frame.height != height_) {
    // A new size (another display, a mode change) renegotiates the encoder, nothing else. The
    // nominal rate is the cap: with a variable one (0/1) x264 holds every frame ~35 ms longer.
    releasePool(pool_);
    pool_ = makePool(info);
    GstCaps* caps = gst_video_info_to_caps(&info);
    gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, kMaxFramesPerSecond, 1, nullptr);
    gst_app_src_set_caps(GST_APP_SRC(appsrc_), caps);
    gst_caps_unref(caps);
    width_ = frame.width;
    height_ = frame.height;
  }

  GstBuffer* buffer = nullptr;
  if (!pool_ || gst_buffer_pool_acquire_buffer(pool_, &buffer, nullptr) != GST_FLOW_OK) {
    buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  }
  if (!buffer) return;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
    gst_buffer_unref(buffer);
    return;
  }
  const uint8_t* planes[3] = {frame.y, frame.u, frame.v};
  const int strides[3] = {frame.strideY, frame.strideU, frame.strideV};
  for (int p = 0; p < 3; ++p) {
    const int rows = p == 0 ? frame.height : frame.height / 2;
    const int rowBytes = p == 0 ? frame.width : frame.width / 2;
    const int outStride = GST_VIDEO_INFO_PLANE_STRIDE(&info, p);
    uint8_t* out = map.data + GST_VIDEO_INFO_PLANE_OFFSET(&info, p);
    if (outStride == strides[p] && outStride == rowBytes) {
      std::memcpy(out, planes[p], static_cast<size_t>(rows) * rowBytes);
      continue;
    }
    for (int r = 0; r < rows; ++r) {
      std::memcpy(out + static_cast<size_t>(r) * outStride, planes[p] + static_cast<size_t>(r) * strides[p],
                  rowBytes);
    }
  }
  gst_buffer_unmap(buffer, &map);
  pushLocked(buffer);
}

void AppsrcVideoSource::repeatLastFrame() {
  std::lock_guard lock(mutex_);
  if (!appsrc_ || !last_) return;
  // Shares the pixels; appsrc stamps the copy when it goes out.
  GstBuffer* copy = gst_buffer_copy(last_);
  GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(copy) = GST_CLOCK_TIME_NONE;
  pushLocked(copy);
}

void AppsrcVideoSource::pushLocked(GstBuffer* buffer) {
  if (last_) gst_buffer_unref(last_);
  last_ = gst_buffer_ref(buffer);
  if (gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer) == GST_FLOW_OK) ++pushed_;
}

}  // namespace kestrune
