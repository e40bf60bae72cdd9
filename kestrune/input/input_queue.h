#pragma once
// One thread that posts input in arrival order, so slow work (typing that must wait for keycode
// reuse) never stalls the session thread and events from different messages never interleave.
#include <QCoro/QCoroTask>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrune {

class InputQueue {
 public:
  InputQueue();
  // Runs what is already queued, then stops the thread.
  ~InputQueue();
  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;

  // Queues `job` behind every job queued before (queued at the call, not at the first await) and
  // completes once it has run, back on the awaiting thread (through its ThreadMailbox, which
  // ThreadSanitizer can follow; a thread without a Qt event loop is resumed on the input thread).
  QCoro::Task<> run(std::function<void()> job);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kestrune
