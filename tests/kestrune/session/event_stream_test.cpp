/*
 * Tests EventStream. make() splits it into a stream for one consumer and continuations that can be
 * copied and shared by many producers. Elements from several producer threads all arrive, each in
 * its producer's order. Queued elements come before the end, and a stop token ends a pending
 * await. The termination hook runs once. The consumer resumes on its own thread through that
 * thread's event loop, inline when the thread has none, and never once the thread is gone.
 */
#include "kestrune/session/event_stream.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <coroutine>
#include <exception>
#include <thread>
#include <vector>

using kestrune::EventStream;

namespace {

// Runs the event loop until `done` or a generous safety limit.
void spinUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 20000 && !done(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
}

// The default stop token never requests a stop, so unless the caller passes one, only the stream's
// end stops the loop.
QCoro::Task<> collect(EventStream<int> stream, std::vector<int>* out, bool* ended, std::stop_token stop = {}) {
  while (auto v = co_await stream.next(stop)) out->push_back(*v);
  *ended = true;
}

TEST(EventStreamTest, DeliversEveryElementFromManyProducersInEachProducersOrder) {
  auto [stream, cont] = EventStream<int>::make();
  std::vector<int> got;
  bool ended = false;
  collect(std::move(stream), &got, &ended);

  // Producer t yields t*2000+i for i from 0 to 1999. So v/2000 names the producer and v%2000 is
  // its sequence number; for example, 2005 is producer 1's sixth value.
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([c = cont, t] {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(c.yield(t * kEach + i));
    });
  }
  for (auto& p : producers) p.join();
  cont.finish();
  spinUntil([&] { return ended; });

  ASSERT_TRUE(ended);
  ASSERT_EQ(got.size(), size_t(kThreads * kEach));
  // Each producer's sequence numbers must rise strictly. This proves per-producer order and no
  // duplicates, while producers may interleave freely.
  std::vector<int> last(kThreads, -1);
  for (int v : got) {
    EXPECT_GT(v % kEach, last[v / kEach]);
    last[v / kEach] = v % kEach;
  }
}

TEST(EventStreamTest, QueuedElementsAreDeliveredBeforeTheEnd) {
  auto [stream, cont] = EventStream<int>::make();
  cont.yield(1);
  cont.yield(2);
  cont.finish();
  // After finish, yield returns false and drops the 3. The 1 and 2 queued before the end still
  // reach a consumer that starts only afterwards.
  EXPECT_FALSE(cont.yield(3));
  std::vector<int> got;
  bool ended = false;
  collect(std::move(stream), &got, &ended);
  spinUntil([&] { return ended; });
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

TEST(EventStreamTest, StopRequestEndsAPendingAwait) {
  auto [stream, cont] = EventStream<int>::make();
  std::stop_source stop;
  std::vector<int> got;
  bool ended = false;
  collect(std::move(stream), &got, &ended, stop.get_token());
  QCoreApplication::processEvents();
  EXPECT_FALSE(ended);
  // The stop is requested from another thread; the pending await still ends, and nothing is
  // collected.
  std::thread([&] { stop.request_stop(); }).join();
  spinUntil([&] { return ended; });
  EXPECT_TRUE(ended);
  EXPECT_TRUE(got.empty());
}

TEST(EventStreamTest, TerminationHookRunsOnceOnFinishOrWhenTheConsumerDropsTheStream) {
  {
    auto [stream, cont] = EventStream<int>::make();
    int calls = 0;
    cont.setOnTermination([&] { ++calls; });
    cont.finish();
    // A second finish does not run the hook again.
    cont.finish();
    EXPECT_EQ(calls, 1);
  }
  {
    int calls = 0;
    EventStream<int>::Continuation cont;
    {
      auto [stream, c] = EventStream<int>::make();
      cont = c;
      cont.setOnTermination([&] { ++calls; });
    }
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(cont.isFinished());
    EXPECT_FALSE(cont.yield(1));
  }
  {
    // A hook installed after the end runs at once.
    auto [stream, cont] = EventStream<int>::make();
    cont.finish();
    int calls = 0;
    cont.setOnTermination([&] { ++calls; });
    EXPECT_EQ(calls, 1);
  }
}

TEST(EventStreamTest, ConsumerResumesOnItsOwnThread) {
  auto [stream, cont] = EventStream<int>::make();
  std::atomic<QThread*> resumedOn{nullptr};
  bool ended = false;
  [](EventStream<int> s, std::atomic<QThread*>* where, bool* done) -> QCoro::Task<> {
    co_await s.next();
    *where = QThread::currentThread();
    *done = true;
  }(std::move(stream), &resumedOn, &ended);
  // The element is yielded on a short-lived thread, yet the consumer must wake on the main thread,
  // whose event loop spinUntil pumps.
  std::thread([c = cont] { c.yield(7); }).join();
  spinUntil([&] { return ended; });
  EXPECT_EQ(resumedOn.load(), QThread::currentThread());
}

TEST(EventStreamTest, ConsumerWithoutEventLoopIsResumedSafelyByConcurrentProducers) {
  // A plain thread has no event loop: producers resume the consumer inline, on their own
  // threads, possibly while another producer is still returning from the previous resumption.
  auto [stream, cont] = EventStream<int>::make();
  std::stop_source stop;  // never requested, but every await registers a stop callback
  std::vector<int> got;
  std::atomic<bool> ended{false};
  // The consumer coroutine starts on this thread and suspends in next(). The thread then ends, and
  // only the coroutine's frame remains.
  std::thread consumer([&, s = std::move(stream)]() mutable {
    [](EventStream<int> events, std::vector<int>* out, std::atomic<bool>* done,
       std::stop_token token) -> QCoro::Task<> {
      while (auto v = co_await events.next(token)) out->push_back(*v);
      *done = true;
    }(std::move(s), &got, &ended, stop.get_token());
  });
  consumer.join();

  constexpr int kThreads = 3, kEach = 3000;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([c = cont, t] {
      for (int i = 0; i < kEach; ++i) c.yield(t * kEach + i);
    });
  }
  for (auto& p : producers) p.join();
  cont.finish();

  // No spinUntil here: `ended` is already true because finish resumed the consumer inline.
  ASSERT_TRUE(ended.load());
  ASSERT_EQ(got.size(), size_t(kThreads * kEach));
  std::vector<int> last(kThreads, -1);
  for (int v : got) {
    EXPECT_GT(v % kEach, last[v / kEach]);
    last[v / kEach] = v % kEach;
  }
}

// A coroutine whose frame the test owns, so it can be destroyed while still suspended.
struct OwnedCoroutine {
  // initial_suspend never suspends, so the body runs at once up to its first co_await.
  // final_suspend always suspends, so the frame lives until the test calls destroy.
  struct promise_type {
    OwnedCoroutine get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };
  std::coroutine_handle<promise_type> handle;
};

TEST(EventStreamTest, ConsumerWhoseThreadHasEndedIsNeverResumed) {
  auto [stream, cont] = EventStream<int>::make();
  OwnedCoroutine coroutine;
  std::atomic<bool> resumed{false};
  std::thread consumer([&] {
    QEventLoop loop;  // gives the thread an event dispatcher, so the consumer waits for it
    coroutine = [](EventStream<int>* s, std::atomic<bool>* flag) -> OwnedCoroutine {
      co_await s->next();
      *flag = true;
    }(&stream, &resumed);
  });
  consumer.join();

  // The consumer's thread and its event loop are gone: the element is kept, nothing runs.
  EXPECT_TRUE(cont.yield(1));
  QCoreApplication::processEvents();
  EXPECT_FALSE(resumed.load());
  // The coroutine is still suspended in next(), so the test frees the frame itself.
  coroutine.handle.destroy();
}

}  // namespace

// spinUntil and the queued resumptions rely on QCoreApplication, so it is created before the tests
// run.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
