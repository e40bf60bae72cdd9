#include "kestrune/input/input_queue.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "input_fakes.h"

namespace {

// Records on which thread each job ran and on which thread its awaiting coroutine went on.
struct Trace {
  std::vector<int> ran;  // written by jobs on the input thread, read after the awaits
  std::vector<std::thread::id> jobThreads;
  std::vector<std::thread::id> resumedOn;
};

QCoro::Task<> runAndRecord(kestrune::InputQueue* queue, Trace* trace, int n) {
  co_await queue->run([trace, n] {
    trace->ran.push_back(n);
    trace->jobThreads.push_back(std::this_thread::get_id());
  });
  // Reading what the job wrote is safe only because completion hands it over to this thread.
  EXPECT_NE(std::find(trace->ran.begin(), trace->ran.end(), n), trace->ran.end());
  trace->resumedOn.push_back(std::this_thread::get_id());
}

TEST(InputQueueTest, JobsRunInCallOrderOnTheirOwnThreadAndCompleteOnTheAwaitingThread) {
  inputtest::ensureQtApp();
  kestrune::InputQueue queue;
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

TEST(InputQueueTest, DestructionRunsWhatIsQueuedAndACallerWithoutEventLoopIsStillResumed) {
  std::atomic<int> ran = 0;
  std::atomic<int> resumed = 0;
  {
    std::atomic<bool> open = false;
    kestrune::InputQueue queue;
    // A plain thread has no event loop: its coroutines go on on the input thread.
    std::thread caller([&] {
      // Holds the input thread so that the rest is still queued when the queue is destroyed.
      [](kestrune::InputQueue* q, std::atomic<bool>* gate) -> QCoro::Task<> {
        co_await q->run([gate] {
          while (!*gate) std::this_thread::yield();
        });
      }(&queue, &open);
      for (int n = 0; n < 20; ++n) {
        [](kestrune::InputQueue* q, std::atomic<int>* r, std::atomic<int>* done) -> QCoro::Task<> {
          co_await q->run([r] { ++*r; });
          ++*done;
        }(&queue, &ran, &resumed);
      }
    });
    caller.join();
    open = true;
  }
  EXPECT_EQ(ran, 20);
  EXPECT_EQ(resumed, 20);
}

}  // namespace
