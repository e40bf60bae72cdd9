#include "kestrune/media/display_reconfig_watcher.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace kestrune {

// Shared by the watcher and its two threads, which hold this and never the watcher: only the
// owner's release runs the destructor, so once it returns no onChange is running or will run.
struct DisplayReconfigWatcher::Debounce {
  std::function<void()> onChange;
  std::chrono::milliseconds interval;
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  bool stopping = false;
  std::thread worker;

  void schedule() {
    {
      std::lock_guard lock(mutex);
      if (stopping) return;
      deadline = std::chrono::steady_clock::now() + interval;
    }
    wake.notify_all();
  }
};

std::shared_ptr<DisplayReconfigWatcher> DisplayReconfigWatcher::create(std::function<void()> onChange,
                                                                       std::chrono::milliseconds debounce) {
  std::shared_ptr<DisplayReconfigWatcher> watcher(new DisplayReconfigWatcher(std::move(onChange), debounce));
  auto state = watcher->debounce_;
  state->worker = std::thread([state] {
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
      if (state->onChange) state->onChange();
      lock.lock();
    }
  });
  return watcher;
}

DisplayReconfigWatcher::DisplayReconfigWatcher(std::function<void()> onChange,
                                               std::chrono::milliseconds debounce)
    : debounce_(std::make_shared<Debounce>()) {
  debounce_->onChange = std::move(onChange);
  debounce_->interval = debounce;
}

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
  // The reader is joined before the debounce state goes, so it may hold that state.
  events_ = startEventReader([debounce = debounce_] { debounce->schedule(); });
}

void DisplayReconfigWatcher::schedule() { debounce_->schedule(); }

void DisplayReconfigWatcher::finish(std::thread& worker) {
  if (!worker.joinable()) return;
  if (worker.get_id() == std::this_thread::get_id()) {
    worker.detach();
  } else {
    worker.join();
  }
}

}  // namespace kestrune
