#include "kestrune/media/display_reconfig_watcher.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace kestrune {

struct DisplayReconfigWatcher::Debounce {
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool stopping = false;
  std::thread worker;
};

std::shared_ptr<DisplayReconfigWatcher> DisplayReconfigWatcher::create(std::function<void()> onChange,
                                                                       std::chrono::milliseconds debounce) {
  std::shared_ptr<DisplayReconfigWatcher> watcher(new DisplayReconfigWatcher(std::move(onChange), debounce));
  // The worker holds the watcher weakly: once the owner lets go, a pending change is dropped.
  std::weak_ptr<DisplayReconfigWatcher> weak = watcher;
  auto state = watcher->debounce_;
  state->worker = std::thread([state, weak] {
    std::unique_lock lock(state->mutex);
    while (!state->stopping) {
      if (!state->deadline) {
        state->wake.wait(lock);
        continue;
      }
      if (state->wake.wait_until(lock, *state->deadline) == std::cv_status::no_timeout) continue;
      if (!state->deadline || std::chrono::steady_clock::now() < *state->deadline) continue;
      state->deadline.reset();
      lock.unlock();
      if (auto self = weak.lock()) {
        if (self->onChange_) self->onChange_();
      }
      lock.lock();
    }
  });
  return watcher;
}

DisplayReconfigWatcher::DisplayReconfigWatcher(std::function<void()> onChange,
                                               std::chrono::milliseconds debounce)
    : onChange_(std::move(onChange)), interval_(debounce), debounce_(std::make_shared<Debounce>()) {}

DisplayReconfigWatcher::~DisplayReconfigWatcher() {
  events_.reset();
  {
    std::lock_guard lock(debounce_->mutex);
    debounce_->stopping = true;
    debounce_->deadline.reset();
  }
  debounce_->wake.notify_all();
  finish(debounce_->worker);
}

void DisplayReconfigWatcher::start() {
  if (started_.exchange(true)) return;
  events_ = startEventReader();
}

void DisplayReconfigWatcher::schedule() {
  {
    std::lock_guard lock(debounce_->mutex);
    if (debounce_->stopping) return;
    debounce_->deadline = std::chrono::steady_clock::now() + interval_;
  }
  debounce_->wake.notify_all();
}

void DisplayReconfigWatcher::finish(std::thread& worker) {
  if (!worker.joinable()) return;
  if (worker.get_id() == std::this_thread::get_id()) {
    worker.detach();
  } else {
    worker.join();
  }
}

}  // namespace kestrune
