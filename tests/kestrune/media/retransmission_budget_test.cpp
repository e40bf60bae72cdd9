// Retransmissions answered per second: a share of the target, never less than a few.
#include "kestrune/media/retransmission_budget.h"

#include <gtest/gtest.h>

using kestrune::RetransmissionBudget;

namespace {

// `requests` requests for distinct packets, spread over one second.
int answeredInOneSecond(RetransmissionBudget& budget, int64_t startUs, int64_t targetBps, int requests) {
  int answered = 0;
  for (int i = 0; i < requests; ++i) {
    const auto seqnum = static_cast<uint32_t>(startUs / 1000 + i);
    answered += budget.admit(startUs + i * (1'000'000 / requests), seqnum, targetBps);
  }
  return answered;
}

TEST(RetransmissionBudget, AnswersAShareOfTheTargetPerSecond) {
  struct Case {
    const char* what;
    int64_t targetBps;
    int requests;
    int answered;
  };
  const Case cases[] = {
      {"light loss at full rate: all", 2'500'000, 20, 20},
      {"a storm at full rate: a quarter of 2.5 Mbit/s in packets", 2'500'000, 500, 65},
      {"a storm on a narrow path", 600'000, 500, 15},
      {"never fewer than the minimum", 250'000, 500, RetransmissionBudget::kMinPacketsPerSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RetransmissionBudget budget;
    EXPECT_EQ(answeredInOneSecond(budget, 0, c.targetBps, c.requests), c.answered);
    // The next second has its own budget.
    EXPECT_EQ(answeredInOneSecond(budget, 1'000'000, c.targetBps, c.requests), c.answered);
  }
}

// A viewer on a short round trip asks for the same packet again every few milliseconds until its
// copy arrives: one resend per window, and the repeats do not use up the budget.
TEST(RetransmissionBudget, ResendsAPacketAskedForAgainOncePerWindow) {
  RetransmissionBudget budget;
  constexpr int64_t target = 600'000;  // 15 resends a second
  int resends = 0;
  for (int64_t t = 0; t < 1'000'000; t += 2'000) resends += budget.admit(t, 7, target);
  EXPECT_EQ(resends, 1'000'000 / RetransmissionBudget::kRepeatWindowUs);
  // Other packets in the same second still get the rest of the budget.
  EXPECT_EQ(answeredInOneSecond(budget, 1'000'000, target, 100), 15);
}

}  // namespace
