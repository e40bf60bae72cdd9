#include "kestrune/input/input_queue.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input_fakes.h"

namespace {

using kestrune::InputJobTag;
using kestrune::InputQueue;
using Kind = InputJobTag::Kind;
using tolvek::MouseButton;

constexpr uint64_t kViewer = 1;
constexpr uint64_t kOther = 2;

// Records on which thread each job ran and on which thread its awaiting coroutine went on.
struct Trace {
  // The jobs write on the input thread while earlier callers already read on theirs.
  std::mutex mutex;
  std::vector<int> ran;
  std::vector<std::thread::id> jobThreads;
  std::vector<std::thread::id> resumedOn;
};

QCoro::Task<> runAndRecord(InputQueue* queue, Trace* trace, int n) {
  co_await queue->run([trace, n](std::stop_token) {
    std::lock_guard lock(trace->mutex);
    trace->ran.push_back(n);
    trace->jobThreads.push_back(std::this_thread::get_id());
  });
  // Completion comes after the job, so its entry is there.
  std::lock_guard lock(trace->mutex);
  EXPECT_NE(std::find(trace->ran.begin(), trace->ran.end(), n), trace->ran.end());
  trace->resumedOn.push_back(std::this_thread::get_id());
}

// Holds the input thread inside a job until opened (or stopped), so a test can arrange what is
// queued behind it. It gives up after a minute, so a fault fails the test rather than hangs it.
class Gate {
 public:
  InputQueue::Job job() {
    return [this](std::stop_token stop) {
      std::stop_callback onStop(stop, [this] { open(); });
      std::unique_lock lock(mutex_);
      entered_ = true;
      changed_.notify_all();
      changed_.wait_for(lock, std::chrono::minutes(1), [this] { return open_; });
      stopped_ = stop.stop_requested();
    };
  }
  void waitEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::minutes(1), [this] { return entered_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool stopped() const { return stopped_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
  std::atomic<bool> stopped_{false};
};

// The names of the jobs that ran, in order.
class Ran {
 public:
  InputQueue::Job job(std::string name) {
    return [this, name](std::stop_token) {
      std::lock_guard lock(mutex_);
      names_.push_back(name);
    };
  }
  std::vector<std::string> names() {
    std::lock_guard lock(mutex_);
    return names_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    names_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> names_;
};

struct Queued {
  std::string name;
  InputJobTag tag;
};

Queued move(std::string name) { return {std::move(name), {kViewer, Kind::pointerMove}}; }
Queued other(std::string name, uint64_t origin = kViewer) { return {std::move(name), {origin, Kind::other}}; }
Queued press(std::string name, MouseButton b) { return {std::move(name), {kViewer, Kind::buttonPress, b}}; }
Queued release(std::string name, MouseButton b) {
  return {std::move(name), {kViewer, Kind::buttonRelease, b}};
}

// Runs `first` to completion, then holds the input thread while `queued` goes in, then lets the
// rest run. Returns what ran after `first`, and each queued job's result (false: dropped).
struct Outcome {
  std::vector<std::string> ran;
  std::vector<bool> results;
};
Outcome runBehindGate(InputQueue& queue, const std::vector<Queued>& first, const std::vector<Queued>& queued,
                      const std::function<void()>& whileHeld = {}) {
  Ran ran;
  for (const Queued& q : first) EXPECT_TRUE(QCoro::waitFor(queue.run(ran.job(q.name), q.tag))) << q.name;
  ran.clear();
  Gate gate;
  QCoro::Task<bool> gated = queue.run(gate.job(), {kOther});
  gate.waitEntered();
  std::vector<QCoro::Task<bool>> tasks;
  for (const Queued& q : queued) tasks.push_back(queue.run(ran.job(q.name), q.tag));
  if (whileHeld) whileHeld();
  gate.open();
  QCoro::waitFor(std::move(gated));
  Outcome outcome;
  for (auto& t : tasks) outcome.results.push_back(QCoro::waitFor(std::move(t)));
  outcome.ran = ran.names();
  return outcome;
}

TEST(InputQueueTest, JobsRunInCallOrderOnTheirOwnThreadAndCompleteOnTheAwaitingThread) {
  inputtest::ensureQtApp();
  InputQueue queue;
  Trace trace;
  std::vector<QCoro::Task<>> tasks;
  // Queued at the call, before any of them is awaited: the order is the call order.
  for (int n = 0; n < 50; ++n) tasks.push_back(runAndRecord(&queue, &trace, n));
  for (auto& t : tasks) QCoro::waitFor(std::move(t));

  std::vector<int> expected(50);
  for (int n = 0; n < 50; ++n) expected[size_t(n)] = n;
  EXPECT_EQ(trace.ran, expected);
  ASSERT_EQ(trace.jobThreads.size(), 50u);
  for (auto id : trace.jobThreads) {
    EXPECT_EQ(id, trace.jobThreads.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
  ASSERT_EQ(trace.resumedOn.size(), 50u);
  for (auto id : trace.resumedOn) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(InputQueueTest, DroppingAViewerTakesItsJobsButKeepsOthersAndTheReleaseOfAButtonItHolds) {
  inputtest::ensureQtApp();
  InputQueue queue;
  InputQueue::HeldButtons stillHeld;
  const Outcome outcome =
      runBehindGate(queue, {press("left down", MouseButton::left), press("right down", MouseButton::right)},
                    {
                        other("typing"),
                        other("other viewer's typing", kOther),
                        move("move"),
                        release("left up", MouseButton::left),
                        release("left up again", MouseButton::left),
                        press("middle down", MouseButton::middle),
                        release("middle up", MouseButton::middle),
                        other("more typing"),
                        other("other viewer's click", kOther),
                    },
                    [&] { stillHeld = queue.dropFrom(kViewer); });

  EXPECT_EQ(outcome.ran,
            (std::vector<std::string>{"other viewer's typing", "left up", "other viewer's click"}));
  EXPECT_EQ(outcome.results, (std::vector<bool>{false, true, false, true, false, false, false, false, true}));
  // Its right button has no release queued: the caller has to let it up.
  EXPECT_EQ(stillHeld, (InputQueue::HeldButtons{MouseButton::right}));
}

TEST(InputQueueTest, DroppingAViewerStopsItsRunningJobOnly) {
  inputtest::ensureQtApp();
  for (uint64_t running : {kViewer, kOther}) {
    SCOPED_TRACE(running);
    InputQueue queue;
    Gate gate;
    QCoro::Task<bool> gated = queue.run(gate.job(), {running});
    gate.waitEntered();
    queue.dropFrom(kViewer);
    if (running == kOther) gate.open();
    // The job that ran to its end, stopped or not, counts as run.
    EXPECT_TRUE(QCoro::waitFor(std::move(gated)));
    EXPECT_EQ(gate.stopped(), running == kViewer);
  }
}

// A full queue sheds what matters least, never leaving a button down.
TEST(InputQueueTest, AFullQueueDropsStaleMovesFirstAndNeverTheReleaseOfAHeldButton) {
  inputtest::ensureQtApp();
  struct Case {
    const char* name;
    std::vector<Queued> first;  // run before the rest is queued
    std::vector<Queued> queued;
    std::vector<std::string> ran;
  };
  const MouseButton L = MouseButton::left, R = MouseButton::right, M = MouseButton::middle;
  const Case cases[] = {
      {"oldest pointer moves first",
       {},
       {other("a"), move("m1"), move("m2"), other("b"), move("m3"), move("m4")},
       {"a", "b", "m3", "m4"}},
      {"then the oldest other input",
       {},
       {other("a"), other("b"), other("c"), other("d"), other("e")},
       {"b", "c", "d", "e"}},
      {"a queued press goes together with its release",
       {},
       {press("L down", L), release("L up", L), press("R down", R), release("R up", R), press("M down", M)},
       {"R down", "R up", "M down"}},
      {"the release of a button already down stays",
       {press("L down", L)},
       {release("L up", L), release("R up", R), release("M up", M), release("L up again", L),
        release("R up again", R)},
       {"L up", "M up", "L up again", "R up again"}},
      {"a second press of a button already down goes alone",
       {press("L down", L)},
       {press("L down again", L), release("L up", L), press("R down", R), release("R up", R),
        release("M up", M)},
       {"L up", "R down", "R up", "M up"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InputQueue queue(4);
    const Outcome outcome = runBehindGate(queue, c.first, c.queued);
    EXPECT_EQ(outcome.ran, c.ran);
    for (size_t i = 0; i < c.queued.size(); ++i) {
      const bool ran = std::count(c.ran.begin(), c.ran.end(), c.queued[i].name) == 1;
      EXPECT_EQ(outcome.results[i], ran) << c.queued[i].name;
    }
  }
}

// Quitting waits neither for the backlog nor for a long job; a caller on a thread without an
// event loop is still resumed.
TEST(InputQueueTest, ClosingStopsTheRunningJobDropsTheBacklogAndStillLetsAHeldButtonUp) {
  std::atomic<int> ran = 0;
  std::atomic<int> dropped = 0;
  Ran released;
  Gate gate;
  InputQueue queue;
  std::thread caller([&] {
    // Posted, not awaited: a job that completes while this loop-less thread is still suspending
    // its awaiting coroutine would race inside the task's own bookkeeping.
    queue.post([](std::stop_token) {}, {kViewer, Kind::buttonPress, MouseButton::left});
    [](InputQueue* q, InputQueue::Job job) -> QCoro::Task<> { co_await q->run(std::move(job), {kViewer}); }(
                                               &queue, gate.job());
    gate.waitEntered();
    for (int n = 0; n < 20; ++n) {
      [](InputQueue* q, std::atomic<int>* r, std::atomic<int>* d) -> QCoro::Task<> {
        const bool done = co_await q->run([](std::stop_token) {}, {kViewer});
        ++*(done ? r : d);
      }(&queue, &ran, &dropped);
    }
    queue.post(released.job("left up"), {kViewer, Kind::buttonRelease, MouseButton::left});
  });
  caller.join();
  queue.close();

  EXPECT_TRUE(gate.stopped());
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(dropped, 20);
  EXPECT_EQ(released.names(), std::vector<std::string>{"left up"});
  // Nothing runs any more.
  bool lateRan = false;
  inputtest::ensureQtApp();
  EXPECT_FALSE(QCoro::waitFor(queue.run([&](std::stop_token) { lateRan = true; })));
  EXPECT_FALSE(lateRan);
}

}  // namespace
