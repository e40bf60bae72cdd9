/*
 * Returns the stored delay (initial when unset), then stores double it, capped: initial 1, cap 8
 * gives 1, 2, 4, 8, 8.
 */
#include "tolvek/protocol/backoff.h"

#include <algorithm>

namespace tolvek {

double Backoff::next() {
  const double delay = current_.value_or(initial_);
  current_ = std::min(cap_, 2 * delay);
  return delay;
}

}  // namespace tolvek
