#pragma once
// Which of a viewer's retransmission requests (NACKs) are answered. A packet asked for again
// within kRepeatWindowUs of its last resend is not resent again (the viewer asks once per round
// trip until the copy arrives, and on a short round trip that is a flood of duplicates); the
// rest are answered up to a share of the target bitrate per second. On a congested path the
// losses are the queue overflowing: resending all of them overflows it again.
#include <cstdint>
#include <deque>
#include <unordered_map>

namespace kestrune {

class RetransmissionBudget {
 public:
  static constexpr double kShareOfTarget = 0.25;
  static constexpr int64_t kPacketBits = 1200 * 8;  // a full RTP packet
  static constexpr int kMinPacketsPerSecond = 10;   // a little loss is always repaired
  static constexpr int64_t kRepeatWindowUs = 100'000;

  // A request for `seqnum` at `nowUs` (monotonic) while the target is `targetBps`: true when
  // the packet is to be resent.
  bool admit(int64_t nowUs, uint32_t seqnum, int64_t targetBps);

 private:
  std::deque<int64_t> answeredUs_;                      // resends of the last second
  std::unordered_map<uint32_t, int64_t> lastResendUs_;  // by sequence number, pruned as it ages
};

}  // namespace kestrune
