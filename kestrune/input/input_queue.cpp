/*
 * Runs input jobs one at a time, in submission order, on a dedicated worker thread. Each job's
 * result reaches the awaiting coroutine through a one-shot event stream: true once the job has
 * run, or finished with no value (read as false) when it was dropped. Tags let the queue track
 * which viewer's buttons are down once their press has started running, so pruning keeps the
 * release that lets such a button up. Jobs beyond capacity are shed by kind, dropFrom removes one
 * viewer's jobs and stops its running job, and close drops all but the needed releases, then joins
 * the thread.
 */
#include "kestrune/input/input_queue.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "tolvek/log/tvk_log.h"

namespace kestrune {

using Kind = InputJobTag::Kind;

// Capacity is at least 1. The worker starts running loop() as soon as thread_ is constructed.
InputQueue::InputQueue(size_t capacity)
    : capacity_(std::max<size_t>(capacity, 1)), thread_([this] { loop(); }) {}

InputQueue::~InputQueue() { close(); }

// A dropped job's continuation is finished without a yield, so next() gives an empty optional and
// the task completes with false.
QCoro::Task<bool> InputQueue::run(Job job, InputJobTag tag) {
  // An event stream that yields once when the job has run and finishes: the completion signal.
  auto [done, finished] = EventStream<bool>::make();
  enqueue(std::move(job), tag, std::move(finished));
  const std::optional<bool> ran = co_await done.next();
  co_return ran.value_or(false);
}

// The job is added first and shedding follows, so the new job itself can be shed when nothing of
// lower priority is queued. Dropped entries are finished outside the mutex; once closed, the job
// never runs and its caller gets false at once.
void InputQueue::enqueue(Job job, InputJobTag tag, EventStream<bool>::Continuation done) {
  std::vector<Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      dropped.push_back({std::move(job), tag, std::move(done)});
    } else {
      jobs_.push_back({std::move(job), tag, std::move(done)});
      dropped = shedLocked();
    }
  }
  wake_.notify_one();
  complete(dropped);
}

InputQueue::HeldButtons InputQueue::dropFrom(uint64_t origin) {
  std::vector<Entry> dropped;
  std::set<Hold> stillHeld;
  {
    std::lock_guard lock(mutex_);
    // Only a running job of this viewer is asked to stop; it still completes with true, because
    // loop yields after it returns.
    if (hasRunning_ && runningOrigin_ == origin) running_.request_stop();
    dropped = takeDroppableLocked(origin, false, stillHeld);
  }
  if (!dropped.empty()) {
    qCInfo(tolvek::TVKLog::logger("input"), "dropped %ld queued input jobs of a viewer that left",
           static_cast<long>(dropped.size()));
  }
  complete(dropped);
  HeldButtons buttons;
  // These are held buttons of the viewer for which no queued release was kept; the caller must
  // queue releases for them.
  for (const Hold& hold : stillHeld) buttons.push_back(hold.second);
  return buttons;
}

// Calling this more than once has no further effect. The running job is asked to stop, and the
// queue keeps only the first release of each held button. join waits for the worker to run those
// and exit.
void InputQueue::close() {
  std::vector<Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    if (hasRunning_) running_.request_stop();
    std::set<Hold> stillHeld;
    dropped = takeDroppableLocked(0, true, stillHeld);
  }
  wake_.notify_one();
  complete(dropped);
  thread_.join();
}

void InputQueue::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return closed_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // closed, and the releases it kept have run
    Entry entry = std::move(jobs_.front());
    jobs_.pop_front();
    // When the queue drains after a shedding episode, the dropped count is taken for one log line
    // and the episode ends, so the next overflow warns again.
    const size_t shed = jobs_.empty() && shedding_ ? std::exchange(shedCount_, 0) : 0;
    if (jobs_.empty()) shedding_ = false;
    // A press counts as sent from here on: its release must not be dropped any more.
    const Hold hold{entry.tag.origin, entry.tag.button};
    if (entry.tag.kind == Kind::buttonPress) held_.insert(hold);
    if (entry.tag.kind == Kind::buttonRelease) held_.erase(hold);
    // A fresh stop_source for each job, so a stop requested for one job never reaches the next.
    running_ = std::stop_source();
    runningOrigin_ = entry.tag.origin;
    hasRunning_ = true;
    const std::stop_token stop = running_.get_token();
    // The job runs unlocked so enqueue and dropFrom can proceed meanwhile; hasRunning_ stays true
    // until the lock is retaken.
    lock.unlock();
    if (shed > 0) {
      qCWarning(tolvek::TVKLog::logger("input"), "input queue caught up; %ld jobs were dropped",
                static_cast<long>(shed));
    }
    entry.job(stop);
    entry.done.yield(true);
    entry.done.finish();
    // Clearing the entry here destroys the job's captures outside the mutex.
    entry = {};
    lock.lock();
    hasRunning_ = false;
  }
}

// With all=true every entry is dropped except, for each held button of any viewer, its first
// queued release; otherwise only entries of `origin` are dropped, with the same exception.
// stillHeld ends with the holds whose release was not kept. Example: viewer 7 holds left and the
// queue is [move7, release7-left, release7-left, key8]; move7 and the second release are dropped.
std::vector<InputQueue::Entry> InputQueue::takeDroppableLocked(uint64_t origin, bool all,
                                                               std::set<Hold>& stillHeld) {
  stillHeld.clear();
  for (const Hold& hold : held_) {
    if (all || hold.first == origin) stillHeld.insert(hold);
  }
  std::vector<Entry> dropped;
  std::deque<Entry> kept;
  for (Entry& entry : jobs_) {
    const Hold hold{entry.tag.origin, entry.tag.button};
    bool keep = !all && entry.tag.origin != origin;
    // The first release of a button that is down keeps it from staying down.
    if (!keep && entry.tag.kind == Kind::buttonRelease && stillHeld.erase(hold) == 1) keep = true;
    if (keep) {
      kept.push_back(std::move(entry));
    } else {
      dropped.push_back(std::move(entry));
    }
  }
  jobs_ = std::move(kept);
  return dropped;
}

// While over capacity, one round removes, in order of preference: the oldest pointer move, else
// the oldest other job, else the oldest press (with its next release if the button was up before
// it), else the oldest release that does not end a held press. shedCount_ counts removals for the
// log; if only protected releases remain, the queue stays over capacity.
std::vector<InputQueue::Entry> InputQueue::shedLocked() {
  std::vector<Entry> dropped;
  // Whether `hold` is down when the job at `index` runs, as far as the queue tells.
  auto heldBefore = [this](size_t index, const Hold& hold) {
    bool held = held_.count(hold) == 1;
    for (size_t i = 0; i < index; ++i) {
      const InputJobTag& tag = jobs_[i].tag;
      if (tag.origin != hold.first || tag.button != hold.second) continue;
      if (tag.kind == Kind::buttonPress) held = true;
      if (tag.kind == Kind::buttonRelease) held = false;
    }
    return held;
  };
  auto oldest = [this](auto&& matches) -> std::optional<size_t> {
    for (size_t i = 0; i < jobs_.size(); ++i) {
      if (matches(i, jobs_[i].tag)) return i;
    }
    return std::nullopt;
  };
  auto take = [this, &dropped](size_t index) {
    ++shedCount_;
    dropped.push_back(std::move(jobs_[index]));
    jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(index));
  };

  while (jobs_.size() > capacity_) {
    if (!shedding_) {
      // Warns once per episode; loop clears the flag when the queue drains.
      shedding_ = true;
      qCWarning(tolvek::TVKLog::logger("input"), "input queue full (%ld jobs), dropping the oldest",
                static_cast<long>(jobs_.size()));
    }
    // Stale pointer positions matter least, then self-contained input.
    if (auto i = oldest([](size_t, const InputJobTag& t) { return t.kind == Kind::pointerMove; })) {
      take(*i);
      continue;
    }
    if (auto i = oldest([](size_t, const InputJobTag& t) { return t.kind == Kind::other; })) {
      take(*i);
      continue;
    }
    // A press goes together with the release that ends it, unless the button was down already
    // (then that release ends the earlier press and stays).
    if (auto i = oldest([](size_t, const InputJobTag& t) { return t.kind == Kind::buttonPress; })) {
      const Hold hold{jobs_[*i].tag.origin, jobs_[*i].tag.button};
      const bool wasDown = heldBefore(*i, hold);
      std::optional<size_t> release = oldest([&](size_t j, const InputJobTag& t) {
        return j > *i && t.kind == Kind::buttonRelease && t.origin == hold.first && t.button == hold.second;
      });
      // The release comes after the press, so removing it first leaves the press's index valid.
      if (release && !wasDown) take(*release);
      take(*i);
      continue;
    }
    // Only releases are left: never the one that lets a held button up.
    if (auto i = oldest([&](size_t j, const InputJobTag& t) {
          return t.kind == Kind::buttonRelease && !heldBefore(j, {t.origin, t.button});
        })) {
      take(*i);
      continue;
    }
    break;
  }
  return dropped;
}

// Finishing with no yield tells the waiter the job was dropped; clearing destroys the jobs here,
// outside the mutex.
void InputQueue::complete(std::vector<Entry>& dropped) {
  for (Entry& entry : dropped) entry.done.finish();
  dropped.clear();
}

}  // namespace kestrune
