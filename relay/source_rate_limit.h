#pragma once
// A token bucket per source address: at most `perMinute` actions in a burst, refilled evenly over
// a minute. IPv6 sources count per /64, the block one subscriber usually holds; an IPv4-mapped
// address counts as its IPv4 address.
#include <QHostAddress>
#include <array>
#include <chrono>
#include <map>

#include "tolvek/signaling/clock.h"

namespace relay {

class SourceRateLimit {
 public:
  // 0: no limit.
  explicit SourceRateLimit(int perMinute);

  // Takes one token for `source`; false when its bucket is empty.
  bool allow(const QHostAddress& source, tolvek::Clock::TimePoint now);
  // Whole seconds until `source` has a token again (at least 1).
  int retryAfterSeconds(const QHostAddress& source, tolvek::Clock::TimePoint now) const;

 private:
  using Key = std::array<quint8, 9>;  // address family, then the IPv4 address or the /64
  struct Bucket {
    double tokens;
    tolvek::Clock::TimePoint updated;
  };
  static Key keyOf(const QHostAddress& source);
  double tokensAt(const Bucket& bucket, tolvek::Clock::TimePoint now) const;
  void forgetFullBuckets(tolvek::Clock::TimePoint now);

  const int perMinute_;
  std::map<Key, Bucket> buckets_;
};

}  // namespace relay
