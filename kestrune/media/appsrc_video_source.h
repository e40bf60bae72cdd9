#pragma once
// The WebRTC host's video source: takes I420 frames from the capture thread and feeds them into
// the appsrc of whichever pipeline is attached. Outlives pipelines; frames without one are dropped.
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "kestrune/media/video_frame_sink.h"

typedef struct _GstElement GstElement;

namespace kestrune {

class AppsrcVideoSource : public VideoFrameSink {
 public:
  AppsrcVideoSource();
  ~AppsrcVideoSource() override;
  AppsrcVideoSource(const AppsrcVideoSource&) = delete;
  AppsrcVideoSource& operator=(const AppsrcVideoSource&) = delete;

  // The encoder never sees more than this many frames per second; faster pushes are thinned.
  static constexpr int kMaxFramesPerSecond = 30;

  // Any thread. Copies the planes; frames of odd or zero size are dropped.
  void pushFrame(const I420FrameView& frame) override;

  // Owner thread. attach() takes a reference on the appsrc; detach() returns once no push into
  // it is in progress, so the pipeline can be stopped right after.
  void attach(GstElement* appsrc);
  void detach();

  // Size of the frames going to the attached appsrc; {0, 0} before its first frame.
  std::pair<int, int> frameSize() const;

  // Frames handed to an attached appsrc so far (for tests and diagnostics).
  uint64_t framesPushed() const;

 private:
  mutable std::mutex mutex_;
  GstElement* appsrc_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  uint64_t pushed_ = 0;
  int64_t nextDueNs_ = 0;  // earliest capture time of the next frame taken (minus a tolerance)
};

}  // namespace kestrune
