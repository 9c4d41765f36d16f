// Medians and spread of per-round figures, for benchmarks that alternate two sides in every
// round so that a shared machine's drifting speed hits both alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vordan::bench {

// Counters NAME_median, NAME_min and NAME_max of `values` (nothing when empty).
inline void put_spread(benchmark::State& state, const std::string& name,
                       std::vector<double> values) {
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  state.counters[name + "_median"] = median;
  state.counters[name + "_min"] = values.front();
  state.counters[name + "_max"] = values.back();
}

}  // namespace vordan::bench
