#pragma once
// Bounds on what a LAN connection may cost the host before it has proved the pairing secret.
// Anyone who can reach the port (any web page in the user's browser, too) can open connections,
// so unauthenticated ones are few, short-lived and small; authenticated ones are not limited here.
#include <chrono>
#include <cstdint>

namespace kestrune {

struct LanConnectionLimits {
  // From the challenge (and, before it, from the TCP accept) to the viewer's proof.
  std::chrono::milliseconds handshakeDeadline{10'000};
  // Connections still in the handshake from one source address; more are refused at once.
  int pendingPerAddress = 8;
  // Connections still in the handshake overall; a new one closes the oldest, so a flood from
  // many addresses cannot keep a real viewer out.
  int pendingOverall = 64;
  // Largest message or frame before authentication ("resp" is under 200 bytes).
  int64_t preAuthMessageBytes = 4 << 10;
  // Largest message or frame once authenticated (an SDP is a few kilobytes).
  int64_t authedMessageBytes = 1 << 20;
  // Handshake failures written one by one per period; the rest are counted in one summary line.
  int failureLinesPerPeriod = 20;
  std::chrono::milliseconds failureLogPeriod{60'000};
};

}  // namespace kestrune
