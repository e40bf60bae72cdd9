#pragma once
// Shared by the WebRTC host tests: a Qt event loop to await on, a synthetic 30 fps frame source
// (a moving pattern, so the encoder sends real work) and a count of the process's threads.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "kestrune/media/video_frame_sink.h"

namespace webrtctest {

inline QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "webrtc-test";
  static char* argv[] = {name, nullptr};
  static auto* instance = new QCoreApplication(argc, argv);
  return *instance;
}

// Runs the event loop until `done` holds or `limit` passes; returns `done()`.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  app();
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline std::string threadNames() {
  std::string names;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
      std::string name;
      std::getline(comm, name);
      names += name + ";";
    }
    closedir(dir);
  }
  return names;
}

inline int threadCount() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(dir);
  }
  return n;
}

// Pushes I420 frames of a bar that moves across a gradient, `fps` per second, until destroyed.
class SyntheticFrames {
 public:
  SyntheticFrames(std::shared_ptr<kestrune::VideoFrameSink> sink, int width, int height, int fps = 30)
      : sink_(std::move(sink)), width_(width), height_(height), fps_(fps) {
    thread_ = std::thread([this] { run(); });
  }
  ~SyntheticFrames() {
    stop_ = true;
    thread_.join();
  }
  uint64_t pushed() const { return pushed_; }

 private:
  void run() {
    std::vector<uint8_t> y(static_cast<size_t>(width_) * height_);
    std::vector<uint8_t> u(static_cast<size_t>(width_ / 2) * (height_ / 2), 90);
    std::vector<uint8_t> v(u.size(), 160);
    auto next = std::chrono::steady_clock::now();
    for (int frame = 0; !stop_; ++frame) {
      const int bar = (frame * 16) % width_;
      for (int r = 0; r < height_; ++r) {
        uint8_t* row = y.data() + static_cast<size_t>(r) * width_;
        for (int c = 0; c < width_; ++c) {
          row[c] = (c >= bar && c < bar + 64) ? 235 : static_cast<uint8_t>(16 + (c + r + frame) % 200);
        }
      }
      kestrune::I420FrameView view{width_, height_, y.data(), u.data(), v.data(), width_, width_ / 2, width_ / 2,
                                   0};
      sink_->pushFrame(view);
      ++pushed_;
      next += std::chrono::microseconds(1'000'000 / fps_);
      std::this_thread::sleep_until(next);
    }
  }

  std::shared_ptr<kestrune::VideoFrameSink> sink_;
  int width_;
  int height_;
  int fps_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> pushed_{0};
  std::thread thread_;
};

}  // namespace webrtctest
