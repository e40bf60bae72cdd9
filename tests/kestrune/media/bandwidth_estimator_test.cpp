// The bandwidth estimator on synthetic feedback: a sender that follows the estimate through a
// simulated bottleneck (drop-tail queue, random loss), reported back every 50 ms as a
// transport-wide feedback report would be.
#include "kestrune/media/bandwidth_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using kestrune::BandwidthEstimator;
using kestrune::PacketFeedback;

namespace {

constexpr int64_t kMs = 1'000;
constexpr int64_t kSecond = 1'000'000;

struct Link {
  int64_t capacityBps;
  double lossRatio = 0;
};

class PathSimulation {
 public:
  explicit PathSimulation(BandwidthEstimator& estimator) : estimator_(estimator) {}

  // Sends at the estimate (at most `sendCapBps`) for `duration`; feedback every 50 ms.
  void run(Link link, int64_t duration, int64_t sendCapBps = std::numeric_limits<int64_t>::max()) {
    std::bernoulli_distribution lost(link.lossRatio);
    const int64_t end = now_ + duration;
    while (now_ < end) {
      now_ += kMs;
      const int64_t rate = std::min(estimator_.targetBps(now_), sendCapBps);
      while (nextSendUs_ <= now_) {
        const int64_t transmit = kPacketBytes * 8 * kSecond / link.capacityBps;
        const int64_t start = std::max(nextSendUs_, queueFreeAtUs_);
        PacketFeedback p{nextSendUs_, std::nullopt, kPacketBytes};
        // Drop-tail: a queue longer than kQueueLimit loses the packet.
        if (start - nextSendUs_ <= kQueueLimitUs && !lost(random_)) {
          queueFreeAtUs_ = start + transmit;
          p.arrivalTimeUs = queueFreeAtUs_ + kPropagationUs;
        }
        inFlight_.push_back(p);
        nextSendUs_ += kPacketBytes * 8 * kSecond / rate;
      }
      if (now_ >= nextFeedbackUs_) deliverFeedback();
    }
  }

  // Feedback stops (the viewer went quiet); time still passes.
  void silence(int64_t duration) { now_ += duration; }

  int64_t now() const { return now_; }
  // How long a packet sent now would wait in the bottleneck's queue.
  int64_t queueDelayUs() const { return std::max<int64_t>(0, queueFreeAtUs_ - now_); }
  int64_t target() const { return estimator_.targetBps(now_); }

 private:
  static constexpr uint32_t kPacketBytes = 1200;
  static constexpr int64_t kPropagationUs = 20 * kMs;
  static constexpr int64_t kQueueLimitUs = 150 * kMs;  // as the benchmark's tbf qdisc

  void deliverFeedback() {
    nextFeedbackUs_ = now_ + 50 * kMs;
    std::vector<PacketFeedback> report;
    while (!inFlight_.empty()) {
      const PacketFeedback& p = inFlight_.front();
      // Feedback for a packet leaves the receiver once it (or a later one) has arrived.
      const int64_t knownAt = p.arrivalTimeUs.value_or(p.sendTimeUs + kPropagationUs);
      if (knownAt + kPropagationUs > now_) break;
      report.push_back(p);
      inFlight_.erase(inFlight_.begin());
    }
    estimator_.onFeedback(report, now_);
  }

  BandwidthEstimator& estimator_;
  std::mt19937 random_{19};
  int64_t now_ = 0;
  int64_t nextSendUs_ = 0;
  int64_t queueFreeAtUs_ = 0;
  int64_t nextFeedbackUs_ = 50 * kMs;
  std::vector<PacketFeedback> inFlight_;
};

const BandwidthEstimator::Limits kLimits{};

TEST(BandwidthEstimator, ClimbsToTheCapOnAPathWithRoom) {
  BandwidthEstimator estimator(kLimits);
  PathSimulation path(estimator);
  path.run({10'000'000}, 10 * kSecond);
  EXPECT_EQ(path.target(), kLimits.maxBps);
  EXPECT_LT(path.queueDelayUs(), 20 * kMs);
}

TEST(BandwidthEstimator, OveruseBringsTheTargetUnderTheBottleneckAndKeepsTheQueueShort) {
  struct Case {
    const char* what;
    int64_t capacityBps;
  };
  for (const Case& c :
       {Case{"1.5 Mbit/s", 1'500'000}, Case{"1 Mbit/s", 1'000'000}, Case{"800 kbit/s", 800'000}}) {
    SCOPED_TRACE(c.what);
    BandwidthEstimator estimator(kLimits);
    PathSimulation path(estimator);
    path.run({c.capacityBps}, 20 * kSecond);
    // Queue delay over the last 5 s stays bounded: the sender does not keep the queue full.
    int64_t worst = 0;
    for (int i = 0; i < 50; ++i) {
      path.run({c.capacityBps}, 100 * kMs);
      worst = std::max(worst, path.queueDelayUs());
      EXPECT_LE(path.target(), c.capacityBps * 11 / 10);
    }
    EXPECT_LT(worst, 300 * kMs);
    EXPECT_GE(path.target(), c.capacityBps / 2);
  }
}

TEST(BandwidthEstimator, FollowsAStepDownAndBackUp) {
  BandwidthEstimator estimator(kLimits);
  PathSimulation path(estimator);
  path.run({4'000'000}, 10 * kSecond);
  ASSERT_EQ(path.target(), kLimits.maxBps);

  // 4 -> 1 Mbit/s: the queue the old rate built drains within 3 s, and the path stays used
  // (one cut per overuse, not one per report while the queue drains).
  int64_t lowest = kLimits.maxBps;
  for (int i = 0; i < 30; ++i) {
    path.run({1'000'000}, 100 * kMs);
    lowest = std::min(lowest, path.target());
  }
  EXPECT_LT(path.queueDelayUs(), 300 * kMs);
  EXPECT_GE(lowest, 600'000);
  path.run({1'000'000}, 7 * kSecond);
  EXPECT_LE(path.target(), 1'100'000);

  // Back to 4: above 2 Mbit/s within 10 s.
  path.run({4'000'000}, 10 * kSecond);
  EXPECT_GT(path.target(), 2'000'000);
}

TEST(BandwidthEstimator, HeavyLossLowersTheTargetLightLossDoesNot) {
  struct Case {
    const char* what;
    double loss;
    bool lowers;
  };
  for (const Case& c : {Case{"2 % loss", 0.02, false}, Case{"20 % loss", 0.20, true}}) {
    SCOPED_TRACE(c.what);
    BandwidthEstimator estimator(kLimits);
    PathSimulation path(estimator);
    path.run({10'000'000, c.loss}, 10 * kSecond);
    if (c.lowers) {
      EXPECT_LT(path.target(), kLimits.startBps);
      EXPECT_GT(estimator.lossRatio(), 0.1);
    } else {
      EXPECT_EQ(path.target(), kLimits.maxBps);
    }
  }
}

// A burst of loss is one event: counted once, it costs one cut, not a cut at every report
// while it is still in view.
TEST(BandwidthEstimator, ALossBurstCostsOneCut) {
  BandwidthEstimator estimator(kLimits);
  PathSimulation path(estimator);
  path.run({10'000'000}, 10 * kSecond);
  ASSERT_EQ(path.target(), kLimits.maxBps);
  path.run({10'000'000, 0.4}, 500 * kMs);
  path.run({10'000'000}, 100 * kMs);  // the burst's last reports
  const int64_t afterBurst = path.target();
  EXPECT_LT(afterBurst, kLimits.maxBps);
  path.run({10'000'000}, 1 * kSecond);
  EXPECT_GE(path.target(), afterBurst);
}

TEST(BandwidthEstimator, WithoutFeedbackHoldsTheStartRate) {
  BandwidthEstimator estimator(kLimits);
  for (int64_t t = 0; t < 30 * kSecond; t += 500 * kMs) EXPECT_EQ(estimator.targetBps(t), kLimits.startBps);

  // Feedback that stops after a good run: back to no more than the start rate.
  PathSimulation path(estimator);
  path.run({10'000'000}, 10 * kSecond);
  ASSERT_EQ(path.target(), kLimits.maxBps);
  path.silence(BandwidthEstimator::kFeedbackTimeoutUs + 100 * kMs);
  EXPECT_LE(path.target(), kLimits.startBps);
  // And up again once it returns.
  path.run({10'000'000}, 10 * kSecond);
  EXPECT_EQ(path.target(), kLimits.maxBps);
}

TEST(BandwidthEstimator, ASenderThatUsesLittleDoesNotInflateTheEstimate) {
  BandwidthEstimator estimator(kLimits);
  PathSimulation path(estimator);
  path.run({10'000'000}, 10 * kSecond, 200'000);  // a still screen
  EXPECT_LE(path.target(), kLimits.startBps);
  EXPECT_GE(path.target(), kLimits.minBps);
}

TEST(BandwidthEstimator, RembCapsTheTargetAndStandsInForMissingTransportFeedback) {
  {
    SCOPED_TRACE("REMB alone");
    BandwidthEstimator estimator(kLimits);
    estimator.onRemb(2'000'000, 0);
    EXPECT_EQ(estimator.targetBps(1000), 2'000'000);
    estimator.onRemb(9'000'000, 1000);
    EXPECT_EQ(estimator.targetBps(2000), kLimits.maxBps);
    EXPECT_LE(estimator.targetBps(2000 + BandwidthEstimator::kFeedbackTimeoutUs + 1), kLimits.startBps);
  }
  {
    SCOPED_TRACE("REMB below the delay-based estimate");
    BandwidthEstimator estimator(kLimits);
    PathSimulation path(estimator);
    path.run({10'000'000}, 10 * kSecond);
    estimator.onRemb(700'000, path.now());
    EXPECT_EQ(path.target(), 700'000);
  }
  {
    SCOPED_TRACE("below the floor");
    BandwidthEstimator estimator(kLimits);
    estimator.onRemb(10'000, 0);
    EXPECT_EQ(estimator.targetBps(1), kLimits.minBps);
  }
}

}  // namespace

namespace {

TEST(RembBitrate, ReadsExponentAndMantissaAndRefusesOtherFeedback) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    const char* what;
    Bytes fci;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      // 0x16E36 = 93,750; 1,500,000 = 0x2DC6C << 3.
      {"plain mantissa", {'R', 'E', 'M', 'B', 1, 0x01, 0x6E, 0x36, 1, 2, 3, 4}, 93'750},
      {"with exponent", {'R', 'E', 'M', 'B', 1, (3 << 2) | 0x02, 0xDC, 0x6C, 1, 2, 3, 4}, 1'500'000},
      {"no SSRC listed", {'R', 'E', 'M', 'B', 0, 0x00, 0x10, 0x00}, 4096},
      {"not REMB", {'T', 'M', 'M', 'B', 1, 0x01, 0x6E, 0x36, 1, 2, 3, 4}, std::nullopt},
      {"SSRC list cut short", {'R', 'E', 'M', 'B', 2, 0x01, 0x6E, 0x36, 1, 2, 3, 4}, std::nullopt},
      {"header cut short", {'R', 'E', 'M', 'B', 1, 0x01}, std::nullopt},
      {"huge exponent", {'R', 'E', 'M', 'B', 0, 0xFC, 0x00, 0x01}, std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kestrune::rembBitrate(c.fci), c.expected);
  }
}

}  // namespace
