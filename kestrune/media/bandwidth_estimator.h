#pragma once
// Sender-side estimate of the bitrate the path to one viewer carries, from the viewer's
// transport-wide feedback (per packet: when we sent it, when it arrived, its size, or that it was
// lost) and, from viewers that send it instead, REMB. Delay-based (a trendline of the one-way
// delay variation between packet groups, with an adaptive overuse threshold, driving an
// additive/multiplicative rate control) and loss-based; the target is the lower of the two, and of
// a recent REMB. Plain arithmetic: the caller owns the clock and the threads.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

namespace kestrune {

struct PacketFeedback {
  int64_t sendTimeUs = 0;
  std::optional<int64_t> arrivalTimeUs;  // receiver's clock; empty when the packet was lost
  uint32_t sizeBytes = 0;
};

enum class BandwidthUsage { normal, underusing, overusing };

class BandwidthEstimator {
 public:
  struct Limits {
    int64_t minBps = 300'000;
    int64_t maxBps = 2'500'000;
    int64_t startBps = 1'200'000;
  };

  explicit BandwidthEstimator(Limits limits);
  BandwidthEstimator() : BandwidthEstimator(Limits{}) {}

  // One feedback report: the packets it covers, in send order. `nowUs` is the local clock.
  void onFeedback(std::span<const PacketFeedback> packets, int64_t nowUs);
  // A receiver's estimate (REMB), bits per second.
  void onRemb(int64_t bps, int64_t nowUs);

  // The bitrate to send at now. Without any feedback it holds the start rate; when feedback that
  // used to come stops, it falls back to no more than the start rate.
  int64_t targetBps(int64_t nowUs) const;

  // Figures of the latest feedback (loss: since the last loss update), for logs.
  double lossRatio() const { return lossRatio_; }
  int64_t ackedBps() const { return ackedBps_; }
  BandwidthUsage usage() const { return usage_; }

  // Feedback older than this counts as stopped.
  static constexpr int64_t kFeedbackTimeoutUs = 2'000'000;

 private:
  struct Group {
    int64_t firstSendUs = 0;
    int64_t lastSendUs = 0;
    int64_t lastArrivalUs = 0;
  };
  void onGroupComplete(const Group& group, int64_t nowUs);
  void updateTrend(double delayVariationMs, int64_t arrivalUs);
  void detect(double trend, double sendDeltaMs, int64_t nowUs);
  void updateDelayRate(int64_t nowUs);
  void updateLoss(std::span<const PacketFeedback> packets, int64_t nowUs);
  int64_t clamp(int64_t bps) const;

  Limits limits_;
  // Delay-based part.
  std::optional<Group> current_;
  std::optional<Group> previous_;
  double accumulatedDelayMs_ = 0;
  double smoothedDelayMs_ = 0;
  std::deque<std::pair<double, double>> trendWindow_;  // (arrival ms, smoothed delay ms)
  int64_t firstArrivalUs_ = -1;
  int deltaCount_ = 0;
  double threshold_ = 12.5;
  double previousTrend_ = 0;
  double overuseTimeMs_ = 0;
  int overuseCount_ = 0;
  int64_t lastThresholdUpdateUs_ = -1;
  BandwidthUsage usage_ = BandwidthUsage::normal;
  int64_t delayBps_;
  int64_t lastDelayUpdateUs_ = -1;
  int64_t lastDecreaseUs_ = -1;
  bool decreasedOnce_ = false;
  bool decreaseArmed_ = true;
  // Acknowledged rate: bytes that arrived, by arrival time.
  std::deque<std::pair<int64_t, uint32_t>> arrivals_;
  int64_t ackedBps_ = 0;
  // Loss-based part.
  int packetsSinceLossUpdate_ = 0;
  int lostSinceLossUpdate_ = 0;
  double lossRatio_ = 0;
  int64_t lossBps_;
  int64_t lastLossUpdateUs_ = -1;
  // REMB.
  std::optional<int64_t> rembBps_;
  int64_t lastRembUs_ = -1;
  int64_t lastFeedbackUs_ = -1;
};

}  // namespace kestrune

namespace kestrune {

// The bitrate of a REMB message from the FCI of its payload-specific feedback packet ("REMB",
// SSRC count, 6-bit exponent, 18-bit mantissa, SSRCs); nullopt when it is not one or is cut short.
std::optional<int64_t> rembBitrate(std::span<const uint8_t> fci);

}  // namespace kestrune
