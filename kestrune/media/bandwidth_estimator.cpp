#include "kestrune/media/bandwidth_estimator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrune {

namespace {

// Packets sent within this span form one group: a frame leaves in a burst, and the delay
// variation is only meaningful between bursts.
constexpr int64_t kBurstUs = 5'000;
constexpr size_t kTrendWindow = 20;
constexpr double kSmoothing = 0.9;
constexpr double kTrendGain = 4.0;
constexpr double kOveruseTimeMs = 10.0;
constexpr double kThresholdUp = 0.0087;
constexpr double kThresholdDown = 0.039;
constexpr double kDecreaseFactor = 0.85;
// Growth per second: faster until the path has shown its limit once.
constexpr double kStartGrowth = 1.25;
constexpr double kGrowth = 1.15;
// A decrease needs time to show in the feedback before the next one.
constexpr int64_t kDecreaseIntervalUs = 300'000;
// An overuse that outlasts this after a cut is a new one.
constexpr int64_t kRepeatedDecreaseUs = 1'000'000;
constexpr int64_t kAckedWindowUs = 500'000;
constexpr int64_t kLossUpdateUs = 200'000;
// Fewer packets than this make a loss ratio of chance.
constexpr int kLossMinPackets = 50;
constexpr double kLossHigh = 0.10;
constexpr double kLossLow = 0.02;
constexpr double kLossGrowth = kGrowth;

double seconds(int64_t us) { return static_cast<double>(us) / 1e6; }

// Least-squares slope of smoothed delay over arrival time.
double slope(const std::deque<std::pair<double, double>>& points) {
  double sumX = 0;
  double sumY = 0;
  for (const auto& [x, y] : points) {
    sumX += x;
    sumY += y;
  }
  const double meanX = sumX / static_cast<double>(points.size());
  const double meanY = sumY / static_cast<double>(points.size());
  double numerator = 0;
  double denominator = 0;
  for (const auto& [x, y] : points) {
    numerator += (x - meanX) * (y - meanY);
    denominator += (x - meanX) * (x - meanX);
  }
  return denominator == 0 ? 0 : numerator / denominator;
}

}  // namespace

BandwidthEstimator::BandwidthEstimator(Limits limits)
    : limits_(limits), delayBps_(limits.startBps), lossBps_(limits.maxBps) {}

int64_t BandwidthEstimator::clamp(int64_t bps) const {
  return std::clamp(bps, limits_.minBps, limits_.maxBps);
}

void BandwidthEstimator::onFeedback(std::span<const PacketFeedback> packets, int64_t nowUs) {
  if (packets.empty()) return;
  lastFeedbackUs_ = nowUs;
  updateLoss(packets, nowUs);
  for (const PacketFeedback& p : packets) {
    if (!p.arrivalTimeUs) continue;
    const int64_t arrival = *p.arrivalTimeUs;
    arrivals_.emplace_back(arrival, p.sizeBytes);
    if (!current_) {
      current_ = Group{p.sendTimeUs, p.sendTimeUs, arrival};
      continue;
    }
    // Retransmissions and reordered reports say nothing about the queue now.
    if (p.sendTimeUs < current_->firstSendUs) continue;
    if (p.sendTimeUs - current_->firstSendUs <= kBurstUs) {
      current_->lastSendUs = std::max(current_->lastSendUs, p.sendTimeUs);
      current_->lastArrivalUs = std::max(current_->lastArrivalUs, arrival);
      continue;
    }
    onGroupComplete(*current_, nowUs);
    previous_ = current_;
    current_ = Group{p.sendTimeUs, p.sendTimeUs, arrival};
  }
  // Acknowledged rate over the last half second of arrivals.
  if (!arrivals_.empty()) {
    const int64_t newest = std::max_element(arrivals_.begin(), arrivals_.end())->first;
    while (!arrivals_.empty() && arrivals_.front().first < newest - kAckedWindowUs) arrivals_.pop_front();
    if (firstArrivalUs_ < 0) firstArrivalUs_ = arrivals_.front().first;
    int64_t bytes = 0;
    for (const auto& a : arrivals_) bytes += a.second;
    const int64_t span = std::clamp<int64_t>(newest - firstArrivalUs_, 100'000, kAckedWindowUs);
    ackedBps_ = bytes * 8 * 1'000'000 / span;
  }
  updateDelayRate(nowUs);
}

void BandwidthEstimator::onGroupComplete(const Group& group, int64_t nowUs) {
  if (!previous_) return;
  const double sendDeltaMs = static_cast<double>(group.lastSendUs - previous_->lastSendUs) / 1000.0;
  const double arrivalDeltaMs = static_cast<double>(group.lastArrivalUs - previous_->lastArrivalUs) / 1000.0;
  if (sendDeltaMs <= 0) return;
  updateTrend(arrivalDeltaMs - sendDeltaMs, group.lastArrivalUs);
  detect(trendWindow_.size() == kTrendWindow ? slope(trendWindow_) * std::min(deltaCount_, 60) * kTrendGain
                                             : 0.0,
         sendDeltaMs, nowUs);
}

void BandwidthEstimator::updateTrend(double delayVariationMs, int64_t arrivalUs) {
  if (firstArrivalUs_ < 0) firstArrivalUs_ = arrivalUs;
  deltaCount_ = std::min(deltaCount_ + 1, 1000);
  accumulatedDelayMs_ += delayVariationMs;
  smoothedDelayMs_ = kSmoothing * smoothedDelayMs_ + (1 - kSmoothing) * accumulatedDelayMs_;
  trendWindow_.emplace_back(static_cast<double>(arrivalUs - firstArrivalUs_) / 1000.0, smoothedDelayMs_);
  if (trendWindow_.size() > kTrendWindow) trendWindow_.pop_front();
}

void BandwidthEstimator::detect(double trend, double sendDeltaMs, int64_t nowUs) {
  if (deltaCount_ < 2) return;
  if (trend > threshold_) {
    overuseTimeMs_ = overuseCount_ == 0 ? sendDeltaMs / 2 : overuseTimeMs_ + sendDeltaMs;
    ++overuseCount_;
    if (overuseTimeMs_ > kOveruseTimeMs && overuseCount_ > 1 && trend >= previousTrend_) {
      usage_ = BandwidthUsage::overusing;
      overuseTimeMs_ = 0;
      overuseCount_ = 0;
    }
  } else if (trend < -threshold_) {
    usage_ = BandwidthUsage::underusing;
    overuseCount_ = 0;
  } else {
    usage_ = BandwidthUsage::normal;
    overuseCount_ = 0;
  }
  previousTrend_ = trend;

  // The threshold follows the trend, so that a competing flow's steady queue does not starve us.
  if (lastThresholdUpdateUs_ < 0) lastThresholdUpdateUs_ = nowUs;
  const double magnitude = std::abs(trend);
  if (magnitude > threshold_ + 15.0) {
    lastThresholdUpdateUs_ = nowUs;
    return;
  }
  const double k = magnitude < threshold_ ? kThresholdDown : kThresholdUp;
  const double elapsedMs =
      std::min<double>(static_cast<double>(nowUs - lastThresholdUpdateUs_) / 1000.0, 100.0);
  threshold_ = std::clamp(threshold_ + k * (magnitude - threshold_) * elapsedMs, 6.0, 600.0);
  lastThresholdUpdateUs_ = nowUs;
}

void BandwidthEstimator::updateDelayRate(int64_t nowUs) {
  if (lastDelayUpdateUs_ < 0) {
    lastDelayUpdateUs_ = nowUs;
    return;
  }
  const int64_t elapsed = nowUs - lastDelayUpdateUs_;
  lastDelayUpdateUs_ = nowUs;
  switch (usage_) {
    case BandwidthUsage::overusing:
      // One cut per overuse episode: the queue the cut leaves behind keeps the trend up a while.
      if (lastDecreaseUs_ < 0 || (decreaseArmed_ && nowUs - lastDecreaseUs_ >= kDecreaseIntervalUs) ||
          nowUs - lastDecreaseUs_ >= kRepeatedDecreaseUs) {
        decreaseArmed_ = false;
        const int64_t base = ackedBps_ > 0 ? std::min(ackedBps_, delayBps_) : delayBps_;
        delayBps_ = clamp(static_cast<int64_t>(kDecreaseFactor * static_cast<double>(base)));
        lastDecreaseUs_ = nowUs;
        decreasedOnce_ = true;
      }
      break;
    case BandwidthUsage::underusing:
      decreaseArmed_ = true;
      break;  // the queue is draining: wait
    case BandwidthUsage::normal: {
      decreaseArmed_ = true;
      // Grow only while the sender uses what it has: a still screen proves nothing about the path.
      if (ackedBps_ * 2 < delayBps_) break;
      const double growth = std::pow(decreasedOnce_ ? kGrowth : kStartGrowth, seconds(elapsed));
      const auto grown = static_cast<int64_t>(static_cast<double>(delayBps_) * growth);
      delayBps_ = clamp(std::min(grown, std::max(delayBps_, ackedBps_ * 3 / 2 + 10'000)));
      break;
    }
  }
}

void BandwidthEstimator::updateLoss(std::span<const PacketFeedback> packets, int64_t nowUs) {
  // Each packet counts in one update only: a burst of loss is one event, not one per report
  // that still sees it.
  for (const PacketFeedback& p : packets) {
    ++packetsSinceLossUpdate_;
    if (!p.arrivalTimeUs) ++lostSinceLossUpdate_;
  }
  if (lastLossUpdateUs_ < 0) lastLossUpdateUs_ = nowUs;
  if (nowUs - lastLossUpdateUs_ < kLossUpdateUs || packetsSinceLossUpdate_ < kLossMinPackets) return;
  const int64_t elapsed = nowUs - lastLossUpdateUs_;
  lastLossUpdateUs_ = nowUs;
  lossRatio_ = static_cast<double>(lostSinceLossUpdate_) / static_cast<double>(packetsSinceLossUpdate_);
  packetsSinceLossUpdate_ = 0;
  lostSinceLossUpdate_ = 0;
  if (lossRatio_ > kLossHigh) {
    const int64_t from = std::min(lossBps_, targetBps(nowUs));
    lossBps_ = clamp(static_cast<int64_t>(static_cast<double>(from) * (1.0 - 0.5 * lossRatio_)));
  } else if (lossRatio_ < kLossLow) {
    lossBps_ =
        clamp(static_cast<int64_t>(static_cast<double>(lossBps_) * std::pow(kLossGrowth, seconds(elapsed))));
  }
}

void BandwidthEstimator::onRemb(int64_t bps, int64_t nowUs) {
  if (bps <= 0) return;
  rembBps_ = bps;
  lastRembUs_ = nowUs;
}

int64_t BandwidthEstimator::targetBps(int64_t nowUs) const {
  const bool rembRecent = rembBps_ && nowUs - lastRembUs_ <= kFeedbackTimeoutUs;
  const bool feedbackRecent = lastFeedbackUs_ >= 0 && nowUs - lastFeedbackUs_ <= kFeedbackTimeoutUs;
  int64_t target = std::min(delayBps_, lossBps_);
  if (rembRecent) target = feedbackRecent ? std::min(target, *rembBps_) : std::min(lossBps_, *rembBps_);
  // Feedback that stopped may mean a path that stopped: no more than the start rate until it is back.
  const bool stopped = !feedbackRecent && !rembRecent && (lastFeedbackUs_ >= 0 || rembBps_);
  if (stopped) target = std::min(target, limits_.startBps);
  return clamp(target);
}

}  // namespace kestrune

namespace kestrune {

std::optional<int64_t> rembBitrate(std::span<const uint8_t> fci) {
  if (fci.size() < 8 || fci[0] != 'R' || fci[1] != 'E' || fci[2] != 'M' || fci[3] != 'B') return std::nullopt;
  const size_t ssrcs = fci[4];
  if (fci.size() < 8 + 4 * ssrcs) return std::nullopt;
  const int exponent = fci[5] >> 2;
  const int64_t mantissa = (static_cast<int64_t>(fci[5] & 0x03) << 16) | (fci[6] << 8) | fci[7];
  // 18 bits shifted by up to 63 would overflow: such a figure means "no limit".
  if (exponent > 40) return std::numeric_limits<int64_t>::max();
  return mantissa << exponent;
}

}  // namespace kestrune
