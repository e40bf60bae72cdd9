// Retransmissions answered per second: a share of the target, never less than a few.
#include "kestrune/media/retransmission_budget.h"

#include <gtest/gtest.h>

using kestrune::RetransmissionBudget;

namespace {

int answeredInOneSecond(RetransmissionBudget& budget, int64_t startUs, int64_t targetBps, int requests) {
  int answered = 0;
  for (int i = 0; i < requests; ++i)
    answered += budget.admit(startUs + i * (1'000'000 / requests), targetBps);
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

}  // namespace
