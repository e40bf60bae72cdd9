#pragma once
// The WebRTC host's video source: takes I420 frames from the capture thread and feeds them into
// the appsrc of whichever pipeline is attached. Outlives pipelines; frames without one are dropped.
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "kestrune/media/video_frame_sink.h"

typedef struct _GstElement GstElement;
typedef struct _GstBuffer GstBuffer;
typedef struct _GstBufferPool GstBufferPool;
typedef struct _GstPad GstPad;

namespace kestrune {

class AppsrcVideoSource : public VideoFrameSink, public std::enable_shared_from_this<AppsrcVideoSource> {
 public:
  AppsrcVideoSource();
  ~AppsrcVideoSource() override;
  AppsrcVideoSource(const AppsrcVideoSource&) = delete;
  AppsrcVideoSource& operator=(const AppsrcVideoSource&) = delete;

  // The encoder never sees more than this many frames per second; faster pushes are thinned.
  static constexpr int kMaxFramesPerSecond = 30;
  // Key frames asked for (a viewer's picture loss) are made at most this often: on a lossy path
  // every lost key frame would otherwise ask for the next, each a burst of its own.
  static constexpr int64_t kKeyFrameIntervalNs = 300'000'000;

  // Any thread. Thins the frames further, to between 1 and kMaxFramesPerSecond a second (the
  // congestion control's choice: the resolution stays).
  void setMaxFramesPerSecond(int framesPerSecond);

  // Any thread. Copies the planes (into pooled buffers); frames of odd or zero size are dropped.
  void pushFrame(const I420FrameView& frame) override;

  // Any thread. Pushes the last frame again, outside the rate cap: the capture sends little
  // while the screen stands still, but a key frame asked for (a viewer's picture loss) needs a
  // frame to be made from. Nothing happens before the first frame.
  void repeatLastFrame();

  // Owner thread. attach() takes a reference on the appsrc; a key frame asked for at `encoder`'s
  // output repeats the last frame (when the source is owned by a shared_ptr). detach() returns
  // once no push into the appsrc is in progress, so the pipeline can be stopped right after.
  void attach(GstElement* appsrc, GstElement* encoder = nullptr);
  void detach();

  // Any thread. Remembered until the first frame (or the next attach).
  void expectFrames(int width, int height) override;

  // Size of the frames going to the attached appsrc: the last pushed, else the last expected;
  // {0, 0} when neither.
  std::pair<int, int> frameSize() const;

  // Frames handed to an attached appsrc so far, repeats included (for tests and diagnostics).
  uint64_t framesPushed() const;

  // Any thread: whether a key frame asked for now is made (true at most once per
  // kKeyFrameIntervalNs of `nowNs`, a monotonic clock).
  bool admitKeyFrameRequest(int64_t nowNs);

 private:
  void pushLocked(GstBuffer* buffer);  // takes `buffer`

  mutable std::mutex mutex_;
  GstElement* appsrc_ = nullptr;
  GstPad* encoderPad_ = nullptr;  // where the key-frame probe sits
  unsigned long probe_ = 0;
  GstBufferPool* pool_ = nullptr;  // buffers of the current size
  GstBuffer* last_ = nullptr;      // the last frame pushed, for repeats
  int width_ = 0;
  int height_ = 0;
  int expectedWidth_ = 0;
  int expectedHeight_ = 0;
  uint64_t pushed_ = 0;
  int64_t nextDueNs_ = 0;  // earliest capture time of the next frame taken (minus a tolerance)
  int framesPerSecond_ = kMaxFramesPerSecond;
  int64_t lastKeyFrameNs_ = -1;
};

}  // namespace kestrune
