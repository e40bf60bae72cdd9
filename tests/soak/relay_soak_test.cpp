// The relay going away, again and again, under a real orvane --headless: a stand-in relay on
// loopback refuses the host, accepts and drops it, or announces a viewer and drops the host once
// the offer came. The reconnects follow the backoff (1, 2, 4 ... s up to 30 s after attempts that
// served nobody, at once after a served one, which also starts the delays over), and the host
// holds nothing more at the end.
// ORVANE_SOAK_BACKOFF_STEPS: failed attempts in a row at the start (default 4: waits 1, 2, 4, 8 s;
// 7 reaches the cap: ... 16, 30, 30 s). ORVANE_SOAK_RELAY_CYCLES: served attempts afterwards
// (default 100), with a refusal after every 50th.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <iostream>
#include <sstream>
#include <thread>

#include "kestrune/lan/lan_test_support.h"
#include "soak_host.h"
#include "stand_in_relay.h"

namespace {

using namespace std::chrono_literals;
using Answer = soak::StandInRelay::Answer;

constexpr double kCapSeconds = 30;
constexpr int kRefuseEvery = 50;

int count(const std::string& text, const std::string& needle) { return lantest::occurrences(text, needle); }

// The wait before an attempt must be the backoff delay: never shorter (measured from the relay's
// side it only gets longer), and late by no more than a loaded machine explains.
struct Gap {
  int attempt;
  double expected, seen;
  bool fits() const {
    if (expected == 0) return seen < 1.0;  // "at once": sooner than the shortest delay
    return seen >= expected - 0.005 && seen <= expected + std::max(1.5, expected * 0.25);
  }
};

TEST(RelaySoak, DropsAndRefusalsFollowTheBackoffAndLeaveNothingBehind) {
  const int steps = soak::envCount("ORVANE_SOAK_BACKOFF_STEPS", 4);
  const int cycles = soak::envCount("ORVANE_SOAK_RELAY_CYCLES", 100);
  // Attempts: `steps` failures (refused and dropped in turn), `warm` served ones (the baseline is
  // the host at work), two refused (the delays start over: 1 s, then 2 s), then `cycles` served
  // ones with a refusal after every 50th.
  const int warm = 10;
  const int bulkFrom = steps + warm + 2;
  const auto plan = [&](int i) {
    if (i < steps) return i % 2 == 0 ? Answer::refuse : Answer::drop;
    if (i < steps + warm) return Answer::serve;
    if (i < bulkFrom) return Answer::refuse;
    const int k = i - bulkFrom;
    if (k < cycles + cycles / kRefuseEvery)
      return (k + 1) % (kRefuseEvery + 1) == 0 ? Answer::refuse : Answer::serve;
    return Answer::refuse;  // afterwards: the host goes back to backing off
  };
  const int total = bulkFrom + cycles + cycles / kRefuseEvery;
  soak::StandInRelay relay(plan);
  soak::SoakHost host;
  soak::SoakHost::Options options;
  options.relayUrl = relay.url();
  // One malloc arena, so RSS follows the memory actually held (see viewer_cycle_soak_test.cpp).
  options.environment = {{"MALLOC_ARENA_MAX", "1"}};
  ASSERT_NO_FATAL_FAILURE(host.launch(options));

  const auto& attempts = relay.attempts();
  const auto reached = [&](int n, int limitMs) {
    return lantest::spinUntil(
        [&] { return int(attempts.size()) >= n && attempts[size_t(n - 1)].endedMs >= 0; }, limitMs);
  };
  // The delay each attempt should have waited: none after a served attempt, else 1 s doubled for
  // every failure since the last served one, up to the cap.
  const auto expectedWait = [&](int i) {
    int failures = 0;
    for (int j = i - 1; j >= 0 && attempts[size_t(j)].answer != Answer::serve; --j) ++failures;
    if (failures == 0) return 0.0;
    return std::min(double(1 << std::min(failures - 1, 10)), kCapSeconds);
  };
  std::vector<Gap> gaps;
  const auto gapsUpTo = [&](int n) {
    for (int i = int(gaps.size()) + 1; i < n; ++i) {
      gaps.push_back(
          {i, expectedWait(i), (attempts[size_t(i)].beganMs - attempts[size_t(i - 1)].endedMs) / 1000.0});
    }
  };

  // The relay lives on this thread: wait by running the event loop, never by sleeping.
  const auto pause = [](int ms) { lantest::spinUntil([] { return false; }, ms); };

  // The schedule in real time: failures, a served attempt, two refusals. The baseline is taken
  // in the 2 s wait after the second refusal, when the host holds no peer and no connection.
  double scheduleSeconds = 0;
  for (int i = 0; i < steps; ++i) scheduleSeconds += std::min(double(1 << i), kCapSeconds);
  ASSERT_TRUE(reached(bulkFrom, int(scheduleSeconds * 1000) + 60000)) << attempts.size() << " attempts\n"
                                                                      << host.host->err();
  pause(1000);
  const soak::ProcessFigures baseline = host.figures();

  QElapsedTimer clock;
  clock.start();
  soak::ProcessFigures peak = baseline;
  while (!reached(total, 200)) {
    ASSERT_TRUE(host.alive()) << host.host->err();
    ASSERT_LT(clock.elapsed(), 30 * 60 * 1000) << attempts.size() << " attempts\n" << host.host->err();
    const soak::ProcessFigures now = host.figures();
    peak.rssKb = std::max(peak.rssKb, now.rssKb);
    peak.fds = std::max(peak.fds, now.fds);
    peak.threads = std::max(peak.threads, now.threads);
  }
  const double seconds = clock.elapsed() / 1000.0;
  // The next attempt is the first refusal of the tail, made at once after the last served one.
  ASSERT_TRUE(reached(total + 1, 30000));
  gapsUpTo(total + 1);
  ASSERT_TRUE(
      lantest::spinUntil([&] { return host.lastStatus() == "Waiting (viewer not connected)"; }, 10000))
      << host.lastStatus();
  pause(500);
  const soak::ProcessFigures after = host.figures();

  int served = 0, offered = 0, refused = 0, dropped = 0;
  for (int i = 0; i < total; ++i) {
    const auto& a = attempts[size_t(i)];
    served += a.answer == Answer::serve;
    offered += a.offered;
    refused += a.answer == Answer::refuse;
    dropped += a.answer == Answer::drop;
  }
  std::vector<std::string> misfits;
  double atOnceMax = 0, resetMin = 1e9, resetMax = 0;
  for (const Gap& g : gaps) {
    if (!g.fits() && misfits.size() < 10) {
      misfits.push_back("attempt " + std::to_string(g.attempt) + ": waited " + std::to_string(g.seen) +
                        " s, expected " + std::to_string(g.expected));
    }
    if (g.expected == 0) atOnceMax = std::max(atOnceMax, g.seen);
    if (g.attempt >= bulkFrom - 1 && g.expected == 1) {
      resetMin = std::min(resetMin, g.seen);
      resetMax = std::max(resetMax, g.seen);
    }
  }
  EXPECT_TRUE(misfits.empty()) << ::testing::PrintToString(misfits) << "\n" << host.host->err();
  EXPECT_EQ(offered, served) << "every announced viewer got an offer";
  EXPECT_EQ(relay.turnRequests(), served) << "one TURN request per relay viewer";
  const std::string fileLog = host.fileLog();
  EXPECT_EQ(count(fileLog, "viewer 接続 (cloud) → offer 生成"), served);
  EXPECT_EQ(count(fileLog, "viewer 切断 (cloud): "), served);
  EXPECT_EQ(count(host.host->err(), "capture started: display="), served);
  EXPECT_EQ(count(fileLog, "startPeer 失敗"), 0);

  // One relay connection may be in flight at any moment.
  EXPECT_LE(after.fds, baseline.fds + 1);
  EXPECT_LE(after.threads, baseline.threads + 1);
  EXPECT_LE(after.rssKb - baseline.rssKb, 16 * 1024);

  std::ostringstream schedule;
  for (int i = 0; i < bulkFrom && i < int(gaps.size()); ++i) {
    const int attempt = gaps[size_t(i)].attempt;
    if (attempt > steps && attempt < steps + warm) continue;  // within the served warm-up: at once
    schedule << (i ? ", " : "") << gaps[size_t(i)].seen << " (" << gaps[size_t(i)].expected << ")";
  }
  std::cout << "soak: relay attempts " << total << ": " << refused << " refused, " << dropped
            << " accepted and dropped, " << served << " served (viewer announced, offer received, dropped); "
            << cycles << " served in a row in " << seconds << " s\n"
            << "soak: backoff waits in s (expected): " << schedule.str() << "\n"
            << "soak: reconnect after a served attempt at most " << atOnceMax << " s; first wait after it "
            << resetMin << " to " << resetMax << " s; misfits " << misfits.size() << "\n"
            << "soak: host RSS KiB baseline " << baseline.rssKb << ", peak " << peak.rssKb << ", after "
            << after.rssKb << " (" << (after.rssKb - baseline.rssKb) << ")\n"
            << "soak: host fds baseline " << baseline.fds << ", peak " << peak.fds << ", after " << after.fds
            << "; threads baseline " << baseline.threads << ", peak " << peak.threads << ", after "
            << after.threads << "\n";
}

}  // namespace

int main(int argc, char** argv) { return lantest::runTests(argc, argv); }
