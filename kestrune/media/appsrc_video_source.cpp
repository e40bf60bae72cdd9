#include "kestrune/media/appsrc_video_source.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace kestrune {

AppsrcVideoSource::AppsrcVideoSource() = default;

AppsrcVideoSource::~AppsrcVideoSource() { detach(); }

void AppsrcVideoSource::attach(GstElement* appsrc) {
  std::lock_guard lock(mutex_);
  if (appsrc_) gst_object_unref(appsrc_);
  appsrc_ = appsrc ? GST_ELEMENT(gst_object_ref(appsrc)) : nullptr;
  width_ = 0;
  height_ = 0;
  nextDueNs_ = 0;
}

void AppsrcVideoSource::detach() { attach(nullptr); }

std::pair<int, int> AppsrcVideoSource::frameSize() const {
  std::lock_guard lock(mutex_);
  return {width_, height_};
}

uint64_t AppsrcVideoSource::framesPushed() const {
  std::lock_guard lock(mutex_);
  return pushed_;
}

void AppsrcVideoSource::pushFrame(const I420FrameView& frame) {
  if (frame.width <= 0 || frame.height <= 0 || frame.width % 2 || frame.height % 2) return;
  if (!frame.y || !frame.u || !frame.v) return;
  {
    // Frame-rate cap: a frame is taken when it is no earlier than one period after the last one
    // taken, less a quarter period of jitter; after a pause the schedule restarts at the frame.
    constexpr int64_t period = 1'000'000'000 / kMaxFramesPerSecond;
    constexpr int64_t tolerance = period / 4;
    const int64_t now = frame.timestampNs > 0
                            ? frame.timestampNs
                            : std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
    std::lock_guard lock(mutex_);
    if (!appsrc_) return;
    if (nextDueNs_ != 0 && now < nextDueNs_ - tolerance) return;
    nextDueNs_ = std::max(nextDueNs_, now - tolerance) + period;
  }

  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, static_cast<guint>(frame.width),
                            static_cast<guint>(frame.height));
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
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
    for (int r = 0; r < rows; ++r) {
      std::memcpy(out + static_cast<size_t>(r) * outStride, planes[p] + static_cast<size_t>(r) * strides[p],
                  rowBytes);
    }
  }
  gst_buffer_unmap(buffer, &map);

  // Held across the push so detach() waits for a push in flight before the pipeline stops.
  std::lock_guard lock(mutex_);
  if (!appsrc_) {
    gst_buffer_unref(buffer);
    return;
  }
  if (frame.width != width_ || frame.height != height_) {
    // A new size (another display, a mode change) renegotiates the encoder, nothing else.
    GstCaps* caps = gst_video_info_to_caps(&info);
    gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, 0, 1, nullptr);
    gst_app_src_set_caps(GST_APP_SRC(appsrc_), caps);
    gst_caps_unref(caps);
    width_ = frame.width;
    height_ = frame.height;
  }
  if (gst_app_src_push_buffer(GST_APP_SRC(appsrc_), buffer) == GST_FLOW_OK) ++pushed_;
}

}  // namespace kestrune
