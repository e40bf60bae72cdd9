#pragma once
// How many of a viewer's retransmission requests (NACKs) are answered: at most a share of the
// target bitrate per second. On a congested path the losses are the queue overflowing; resending
// all of them on top of the video overflows it again, and every loss begets more.
#include <cstdint>
#include <deque>

namespace kestrune {

class RetransmissionBudget {
 public:
  static constexpr double kShareOfTarget = 0.25;
  static constexpr int64_t kPacketBits = 1200 * 8;  // a full RTP packet
  static constexpr int kMinPacketsPerSecond = 10;   // a little loss is always repaired

  // A request at `nowUs` (monotonic) while the target is `targetBps`: true when it is answered.
  bool admit(int64_t nowUs, int64_t targetBps);

 private:
  std::deque<int64_t> answeredUs_;  // answered requests of the last second
};

}  // namespace kestrune
