/*
 * Keeps a token bucket per source key and refills it lazily from elapsed time whenever it is read,
 * with no timer. allow refills and then spends, while retryAfterSeconds only reads. Buckets that
 * are full again are pruned once the map grows past its bound.
 */
#include "relay/source_rate_limit.h"

#include <algorithm>
#include <cmath>

namespace relay {

namespace {

// Past this many tracked sources, those whose bucket has refilled are forgotten.
constexpr size_t kPruneAbove = 4096;

}  // namespace

// Negative rates are clamped to 0, which turns limiting off.
SourceRateLimit::SourceRateLimit(int perMinute) : perMinute_(std::max(0, perMinute)) {}

// IPv4 gives family 4 plus four bytes, with the rest zero. IPv6 gives family 6 plus the first
// eight bytes, so 2001:db8::1 and 2001:db8::2 share a bucket.
SourceRateLimit::Key SourceRateLimit::keyOf(const QHostAddress& source) {
  Key key{};
  bool isV4 = false;
  const quint32 v4 = source.toIPv4Address(&isV4);
  if (isV4) {
    key[0] = 4;
    key[1] = quint8(v4 >> 24);
    key[2] = quint8(v4 >> 16);
    key[3] = quint8(v4 >> 8);
    key[4] = quint8(v4);
    return key;
  }
  const Q_IPV6ADDR v6 = source.toIPv6Address();
  key[0] = 6;
  std::copy(v6.c, v6.c + 8, key.begin() + 1);
  return key;
}

double SourceRateLimit::tokensAt(const Bucket& bucket, tolvek::Clock::TimePoint now) const {
  // Example: at 30 per minute, a bucket holding 0.5 tokens gains 5 in 10 s and reads 5.5, capped
  // at 30. A clock that went backwards adds nothing.
  const double seconds = std::chrono::duration<double>(now - bucket.updated).count();
  return std::min(double(perMinute_), bucket.tokens + std::max(0.0, seconds) * perMinute_ / 60.0);
}

bool SourceRateLimit::allow(const QHostAddress& source, tolvek::Clock::TimePoint now) {
  if (perMinute_ == 0) return true;
  if (buckets_.size() > kPruneAbove) forgetFullBuckets(now);
  // A new source starts full, so its first burst of perMinute actions passes.
  const auto [it, added] = buckets_.try_emplace(keyOf(source), Bucket{double(perMinute_), now});
  Bucket& bucket = it->second;
  bucket.tokens = tokensAt(bucket, now);
  bucket.updated = now;
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  return true;
}

int SourceRateLimit::retryAfterSeconds(const QHostAddress& source, tolvek::Clock::TimePoint now) const {
  const auto it = buckets_.find(keyOf(source));
  // Unknown sources and an unlimited rate both answer 1.
  if (perMinute_ == 0 || it == buckets_.end()) return 1;
  const double missing = 1.0 - tokensAt(it->second, now);
  return std::max(1, int(std::ceil(missing * 60.0 / perMinute_)));
}

void SourceRateLimit::forgetFullBuckets(tolvek::Clock::TimePoint now) {
  // A full bucket answers exactly like a missing one, which starts full, so erasing it changes no
  // result.
  std::erase_if(buckets_, [&](const auto& entry) { return tokensAt(entry.second, now) >= perMinute_; });
}

}  // namespace relay
