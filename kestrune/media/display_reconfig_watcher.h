#pragma once
// Tells its owner, once per burst, that the display arrangement changed (a display attached,
// detached, switched on or off, woke, slept or changed mode): onChange runs once, a debounce
// interval after the last change of a burst.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace kestrune {

class DisplayReconfigWatcher {
 public:
  static constexpr std::chrono::milliseconds kDebounce{400};

  // onChange runs on the watcher's own debounce thread: the owner hops to its thread there and
  // should hold itself weakly in it. Nothing is watched before start().
  static std::shared_ptr<DisplayReconfigWatcher> create(std::function<void()> onChange,
                                                        std::chrono::milliseconds debounce = kDebounce);
  // Stops both threads; an armed onChange is dropped, one in progress is waited for (unless the
  // watcher is released inside onChange itself).
  ~DisplayReconfigWatcher();
  DisplayReconfigWatcher(const DisplayReconfigWatcher&) = delete;
  DisplayReconfigWatcher& operator=(const DisplayReconfigWatcher&) = delete;

  // Starts listening to the display server; returns once changes are being watched. Later calls
  // do nothing. Watching lasts as long as the watcher.
  void start();
  bool isStarted() const { return started_; }

  // One change notification, from any thread: arms onChange, or moves an armed one to
  // now + debounce.
  void schedule();

 private:
  struct Debounce;    // the debounce thread and its deadline, shared with that thread
  class EventReader;  // display server events (display_reconfig_watcher_x11.cpp)

  DisplayReconfigWatcher(std::function<void()> onChange, std::chrono::milliseconds debounce);
  // Platform part of start(): begins reading change events, calling `schedule` for each burst.
  std::shared_ptr<EventReader> startEventReader(std::function<void()> schedule);
  // Joins a worker, or lets it go when the last owner is released on that very worker.
  static void finish(std::thread& worker);

  std::shared_ptr<Debounce> debounce_;
  std::shared_ptr<EventReader> events_;
  std::atomic<bool> started_{false};
};

}  // namespace kestrune
