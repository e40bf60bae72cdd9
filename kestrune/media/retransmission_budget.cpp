/*
 * Applies the resend policy in three steps: it ages out old state, refuses repeats inside the
 * window, then refuses once the last second's resends reach the budget. It records every resend it
 * admits.
 */
#include "kestrune/media/retransmission_budget.h"

#include <algorithm>

namespace kestrune {

bool RetransmissionBudget::admit(int64_t nowUs, uint32_t seqnum, int64_t targetBps) {
  while (!answeredUs_.empty() && answeredUs_.front() <= nowUs - 1'000'000) answeredUs_.pop_front();
  if (lastResendUs_.size() > 4096) {
    std::erase_if(lastResendUs_,
                  [nowUs](const auto& entry) { return entry.second <= nowUs - kRepeatWindowUs; });
  }
  if (const auto it = lastResendUs_.find(seqnum);
      it != lastResendUs_.end() && nowUs - it->second < kRepeatWindowUs) {
    return false;
  }
  // Example: at 2,000,000 bps the budget is 2e6 × 0.25 / 9600 = 52 resends a second; at 300,000
  // bps it would be 7, which is raised to 10.
  const auto perSecond =
      std::max<int64_t>(kMinPacketsPerSecond,
                        static_cast<int64_t>(static_cast<double>(targetBps) * kShareOfTarget) / kPacketBits);
  if (static_cast<int64_t>(answeredUs_.size()) >= perSecond) return false;
  answeredUs_.push_back(nowUs);
  lastResendUs_[seqnum] = nowUs;
  return true;
}

}  // namespace kestrune
