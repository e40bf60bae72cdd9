#include "kestrune/media/retransmission_budget.h"

#include <algorithm>

namespace kestrune {

bool RetransmissionBudget::admit(int64_t nowUs, int64_t targetBps) {
  while (!answeredUs_.empty() && answeredUs_.front() <= nowUs - 1'000'000) answeredUs_.pop_front();
  const auto perSecond =
      std::max<int64_t>(kMinPacketsPerSecond,
                        static_cast<int64_t>(static_cast<double>(targetBps) * kShareOfTarget) / kPacketBits);
  if (static_cast<int64_t>(answeredUs_.size()) >= perSecond) return false;
  answeredUs_.push_back(nowUs);
  return true;
}

}  // namespace kestrune
