#pragma once
// Median and 95th percentile of per-iteration samples, reported as benchmark counters named
// "median_<unit>" and "p95_<unit>".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bench {

inline void reportPercentiles(benchmark::State& state, std::vector<double>& samples, const std::string& unit) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["median_" + unit] = samples[samples.size() / 2];
  state.counters["p95_" + unit] = samples[std::min(samples.size() - 1, samples.size() * 95 / 100)];
}

}  // namespace bench
