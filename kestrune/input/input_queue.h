#pragma once
// One thread that posts input in arrival order, so slow work (typing that must wait for keycode
// reuse) never stalls the session thread and events from different messages never interleave.
// Each job is tagged with the viewer it came from: a viewer that is gone has its queued input
// dropped, and the queue is bounded, shedding what matters least without leaving a button down.
#include <QCoro/QCoroTask>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "kestrune/session/event_stream.h"
#include "tolvek/protocol/display_info.h"

namespace kestrune {

// Where a job came from and what it does to the buttons held down.
struct InputJobTag {
  enum class Kind {
    other,          // self-contained: text, keys, clicks, wheel, shortcuts
    pointerMove,    // the first to go when the queue is full
    buttonPress,    // leaves `button` down
    buttonRelease,  // lets `button` up
  };
  uint64_t origin = 0;  // the viewer that sent it (0: nobody in particular)
  Kind kind = Kind::other;
  tolvek::MouseButton button = tolvek::MouseButton::left;  // for presses and releases
};

class InputQueue {
 public:
  // Jobs get a token that is triggered when their origin is dropped or the queue closes; long
  // jobs (typing) stop at the next point where nothing is left pressed.
  using Job = std::function<void(std::stop_token)>;
  using HeldButtons = std::vector<tolvek::MouseButton>;

  // Far more than a viewer queues while typing is slow, small enough that a burst cannot keep
  // the desktop busy for long.
  static constexpr size_t kDefaultCapacity = 512;

  explicit InputQueue(size_t capacity = kDefaultCapacity);
  // Closes the queue (see close()).
  ~InputQueue();
  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;

  // Queues `job` behind every job queued before (queued at the call, not at the first await) and
  // completes once it has run (true) or been dropped (false), back on the awaiting thread
  // (through its ThreadMailbox, which ThreadSanitizer can follow; a thread without a Qt event
  // loop is resumed on the input thread or on the thread that dropped the job).
  QCoro::Task<bool> run(Job job, InputJobTag tag = {});
  // Queues `job` like run(), for a caller that does not wait for it.
  void post(Job job, InputJobTag tag = {}) { enqueue(std::move(job), tag, {}); }

  // Drops what `origin` has queued, except the release of each button it holds down, and stops
  // its running job. Returns the buttons it still holds with no release queued: whoever knows how
  // should queue one, or they stay down.
  HeldButtons dropFrom(uint64_t origin);

  // Drops everything queued except the releases of held buttons, stops the running job, runs
  // those releases and ends the thread; later jobs are dropped at once. Quitting waits for
  // neither typing nor a backlog.
  void close();

 private:
  struct Entry {
    Job job;
    InputJobTag tag;
    EventStream<bool>::Continuation done;
  };
  using Hold = std::pair<uint64_t, tolvek::MouseButton>;

  void enqueue(Job job, InputJobTag tag, EventStream<bool>::Continuation done);
  void loop();
  // With the mutex held: takes the entries to drop so the queue is back within its capacity.
  std::vector<Entry> shedLocked();
  // With the mutex held: takes the entries of `origin` (of everybody when `all`) that can go
  // without leaving a button down; `stillHeld` receives the holds left without a release.
  std::vector<Entry> takeDroppableLocked(uint64_t origin, bool all, std::set<Hold>& stillHeld);
  // Outside the mutex: the awaiting callers may resume inline and queue more.
  static void complete(std::vector<Entry>& dropped);

  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Entry> jobs_;
  std::set<Hold> held_;  // buttons whose press has been taken from the queue, not yet released
  std::stop_source running_;
  uint64_t runningOrigin_ = 0;
  bool hasRunning_ = false;
  bool shedding_ = false;  // a full queue is logged when it starts shedding and when it catches up
  size_t shedCount_ = 0;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace kestrune
