/*
 * Each pushFrame copies the frame's visible bytes into a CopiedFrame. Then, under one mutex, it
 * appends the timestamp, replaces the last frame and bumps the count before waking waiters.
 * Readers take copies under that same mutex, so a test thread never sees a half-updated frame.
 * Waiting goes by count, so a test can note count() first and then wait only for frames that
 * arrive after it. expectFrames just records the size announced for later reads.
 */
#pragma once
// A VideoFrameSink for tests: counts frames, keeps a copy of the last one and lets a test wait
// for frames to arrive. An optional probe sees every frame on the capture thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "kestrune/media/video_frame_sink.h"

namespace kestrune::testing {

// The planes are packed without padding: Y is width*height bytes, and U and V are
// (width/2)*(height/2). The chroma accessors halve both coordinates, so with width 640, uAt(320,
// 240) reads index 120*320 + 160.
struct CopiedFrame {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, u, v;
  int64_t timestampNs = 0;
  uint8_t yAt(int x, int yy) const { return y[static_cast<size_t>(yy) * width + x]; }
  uint8_t uAt(int x, int yy) const { return u[static_cast<size_t>(yy / 2) * (width / 2) + x / 2]; }
  uint8_t vAt(int x, int yy) const { return v[static_cast<size_t>(yy / 2) * (width / 2) + x / 2]; }
};

class RecordingFrameSink : public VideoFrameSink {
 public:
  void pushFrame(const I420FrameView& f) override {
    // The probe is copied under the lock but called outside it, so a probe that calls setProbe or
    // a reader on this sink does not block on the mutex already held.
    std::function<void(const I420FrameView&)> probe;
    {
      std::lock_guard lock(mutex_);
      probe = probe_;
    }
    if (probe) probe(f);
    CopiedFrame copy;
    copy.width = f.width;
    copy.height = f.height;
    copy.timestampNs = f.timestampNs;
    // Strides may exceed the width, so only width bytes of each row are kept and the padding is
    // dropped. Chroma keeps height/2 rows of width/2 bytes, rounding odd sizes down.
    for (int row = 0; row < f.height; ++row) {
      copy.y.insert(copy.y.end(), f.y + row * f.strideY, f.y + row * f.strideY + f.width);
    }
    for (int row = 0; row < f.height / 2; ++row) {
      copy.u.insert(copy.u.end(), f.u + row * f.strideU, f.u + row * f.strideU + f.width / 2);
      copy.v.insert(copy.v.end(), f.v + row * f.strideV, f.v + row * f.strideV + f.width / 2);
    }
    {
      std::lock_guard lock(mutex_);
      timestamps_.push_back(copy.timestampNs);
      last_ = std::move(copy);
      ++count_;
    }
    arrived_.notify_all();
  }

  void expectFrames(int width, int height) override {
    std::lock_guard lock(mutex_);
    expected_ = {width, height};
  }
  std::pair<int, int> expected() const {
    std::lock_guard lock(mutex_);
    return expected_;
  }

  // Waits until `n` frames more than `after` have arrived; false on timeout.
  bool waitForFrames(int n, int after = 0, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    // after + n is an absolute count: with 5 frames seen, waitForFrames(2, 5) returns once the
    // count reaches 7.
    return arrived_.wait_for(lock, timeout, [&] { return count_ >= after + n; });
  }
  int count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }
  CopiedFrame last() const {
    std::lock_guard lock(mutex_);
    return last_;
  }
  std::vector<int64_t> timestamps() const {
    std::lock_guard lock(mutex_);
    return timestamps_;
  }
  void setProbe(std::function<void(const I420FrameView&)> probe) {
    std::lock_guard lock(mutex_);
    probe_ = std::move(probe);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  int count_ = 0;
  CopiedFrame last_;
  std::vector<int64_t> timestamps_;
  std::pair<int, int> expected_;
  std::function<void(const I420FrameView&)> probe_;
};

// BT.601 studio-swing YUV of an 0xRRGGBB colour, as libyuv's ARGBToI420 computes it.
struct Yuv {
  int y, u, v;
};
// Integer form with rounding offset 128: 0xe01010 gives y = ((66*224 + 129*16 + 25*16 + 128) >> 8)
// + 16 = 67 + 16 = 83. 0x10c020 gives y = (26752 >> 8) + 16 = 120, far beyond the tolerance of 3
// the tests allow.
inline Yuv yuvOf(uint32_t rgb) {
  const int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  return {((66 * r + 129 * g + 25 * b + 128) >> 8) + 16, ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
          ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128};
}

}  // namespace kestrune::testing
