#pragma once
// Exponential delay between reconnection attempts: initial, then doubling up to cap. No jitter.
#include <optional>

namespace tolvek {

class Backoff {
 public:
  Backoff(double initial, double cap) : initial_(initial), cap_(cap) {}

  // The delay to wait now, in seconds. The first is `initial` even when it exceeds `cap`.
  double next();
  // The next call returns `initial` again.
  void reset() { current_.reset(); }

 private:
  double initial_;
  double cap_;
  std::optional<double> current_;
};

}  // namespace tolvek
