/*
 * Exercises SpareKeycodePool with explicit timestamps in seconds, so no clock is involved. pick
 * lends a keycode to a keysym and says whether it must be remapped and how long to wait first.
 * pressed and released record use, and takeIdle, takeAll and reset give loans back.
 */
#include "kestrune/input/spare_keycode_pool.h"

#include <gtest/gtest.h>

using kestrune::SpareKeycodePool;

namespace {

constexpr uint32_t kA = 0x61, kB = 0x62, kC = 0x63;

TEST(SpareKeycodePool, LendsEachKeyOnceAndReusesTheLoanWithoutRemapping) {
  SpareKeycodePool pool({93, 97});
  auto a = pool.pick(kA, 10.0);
  ASSERT_TRUE(a);
  // The first loan of a keysym needs a remap and, with no earlier press, no wait.
  EXPECT_TRUE(a->remap);
  EXPECT_EQ(a->waitSeconds, 0);
  pool.pressed(a->keycode, 10.0);
  pool.released(a->keycode, 10.0);

  // Asking again for A reuses its loan without a remap.
  auto again = pool.pick(kA, 10.001);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->keycode, a->keycode);
  EXPECT_FALSE(again->remap);
  EXPECT_EQ(pool.lentTo(kA), a->keycode);
}

TEST(SpareKeycodePool, RemapsTheLeastRecentlyUsedKeyOnlyAfterTheReuseDelay) {
  SpareKeycodePool pool({93, 97});
  auto use = [&](uint32_t keysym, double now) {
    auto p = pool.pick(keysym, now);
    pool.pressed(p->keycode, now);
    pool.released(p->keycode, now);
    return *p;
  };
  auto a = use(kA, 10.000);
  auto b = use(kB, 10.005);
  EXPECT_NE(a.keycode, b.keycode);

  // Both keys were pressed moments ago: C takes A's key (the older) after A's delay runs out.
  auto c = pool.pick(kC, 10.010);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->keycode, a.keycode);
  EXPECT_TRUE(c->remap);
  // At 10.010 the wait is 10.000 + kReuseDelay − 10.010, that is kReuseDelay − 0.010 seconds.
  EXPECT_NEAR(c->waitSeconds, SpareKeycodePool::kReuseDelay - 0.010, 1e-9);
  EXPECT_FALSE(pool.lentTo(kA));
  pool.pressed(c->keycode, 10.0 + SpareKeycodePool::kReuseDelay);
  pool.released(c->keycode, 10.0 + SpareKeycodePool::kReuseDelay);

  // Long after the last press there is nothing to wait for.
  auto later = pool.pick(kA, 11.0);
  EXPECT_EQ(later->keycode, b.keycode);
  EXPECT_EQ(later->waitSeconds, 0);
}

TEST(SpareKeycodePool, NeverTakesAKeyThatIsHeldDown) {
  SpareKeycodePool pool({93});
  auto a = pool.pick(kA, 1.0);
  pool.pressed(a->keycode, 1.0);
  // The only key has been held since 1.0, so nothing can be lent however much time passes; once
  // released it can be.
  EXPECT_FALSE(pool.pick(kB, 5.0));
  pool.released(a->keycode, 5.0);
  EXPECT_TRUE(pool.pick(kB, 6.0));
  EXPECT_FALSE(SpareKeycodePool(std::vector<uint8_t>{}).pick(kA, 1.0));
}

TEST(SpareKeycodePool, GivesBackIdleLoansAndKeepsThemAcrossAReset) {
  SpareKeycodePool pool({93, 97, 103});
  auto a = pool.pick(kA, 1.0);
  pool.pressed(a->keycode, 1.0);
  pool.released(a->keycode, 1.0);
  auto b = pool.pick(kB, 2.0);
  pool.pressed(b->keycode, 2.0);
  pool.released(b->keycode, 2.0);

  EXPECT_DOUBLE_EQ(*pool.nextRestoreAt(), 1.0 + SpareKeycodePool::kRestoreAfter);
  // At 1.5 only A's key, last used at 1.0, is returned; B's was used at 2.0.
  EXPECT_EQ(pool.takeIdle(1.5), std::vector<uint8_t>{a->keycode});
  EXPECT_FALSE(pool.lentTo(kA));

  // A foreign keymap change that leaves B's key spare keeps the loan; dropped keys are forgotten.
  pool.reset({b->keycode, 120});
  EXPECT_TRUE(pool.owns(120));
  EXPECT_FALSE(pool.owns(a->keycode));
  EXPECT_EQ(pool.lentTo(kB), b->keycode);
  // takeAll returns only lent keys, so spare 120 is not in it, and afterwards no restore is
  // pending.
  EXPECT_EQ(pool.takeAll(), std::vector<uint8_t>{b->keycode});
  EXPECT_FALSE(pool.nextRestoreAt());
}

}  // namespace
