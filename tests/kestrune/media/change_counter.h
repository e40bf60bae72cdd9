#pragma once
// Counts a watcher's onChange calls (from whatever thread they come) and lets a test wait for
// them.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrune::testing {

class ChangeCounter {
 public:
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      thread_ = std::this_thread::get_id();
      changed_.notify_all();
    };
  }
  // True once there have been `n` calls in all.
  bool waitFor(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return count_ >= n; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  // The count after a quiet spell of `quiet`, long enough for a further debounced call to come.
  int settled(std::chrono::milliseconds quiet) {
    std::this_thread::sleep_for(quiet);
    return count();
  }
  std::thread::id lastThread() {
    std::lock_guard lock(mutex_);
    return thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  std::thread::id thread_;
};

}  // namespace kestrune::testing
