// Runs the sides of a comparison in turn inside one benchmark, round after round (after one round
// not counted), the first side of each round rotating, so a drift of the shared machine hits every
// side alike. Reports per side the median and the spread (lowest and highest) of its round times in
// milliseconds, and for every side after the first the median and spread of its per-round ratio to
// the first.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vordan::bench {

struct Side {
  std::string name;
  // One measurement in seconds; nothing when the side failed (the benchmark then reports an error).
  std::function<std::optional<double>()> run;
};

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline void run_interleaved(benchmark::State& state, const char* title,
                            const std::vector<Side>& sides, int rounds) {
  std::vector<std::vector<double>> seconds(sides.size());
  // One round not counted: first runs fault pages in and load code.
  for (const Side& side : sides) {
    if (!side.run()) {
      state.SkipWithError((side.name + " failed").c_str());
      return;
    }
  }
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t k = 0; k < sides.size(); ++k) {
        const std::size_t side = (static_cast<std::size_t>(round) + k) % sides.size();
        const std::optional<double> spent = sides[side].run();
        if (!spent) {
          state.SkipWithError((sides[side].name + " failed").c_str());
          return;
        }
        seconds[side].push_back(*spent);
      }
    }
  }
  std::printf("%-28s %10s %10s %10s %12s %18s\n", title, "median ms", "min ms", "max ms",
              "ratio median", "ratio min..max");
  for (std::size_t side = 0; side < sides.size(); ++side) {
    const std::vector<double>& s = seconds[side];
    const auto [low, high] = std::minmax_element(s.begin(), s.end());
    const std::string& name = sides[side].name;
    state.counters[name + "_ms"] = median(s) * 1e3;
    std::printf("  %-26s %10.2f %10.2f %10.2f", name.c_str(), median(s) * 1e3, *low * 1e3,
                *high * 1e3);
    if (side == 0) {
      std::printf("\n");
      continue;
    }
    std::vector<double> ratios;
    for (std::size_t i = 0; i < s.size(); ++i) ratios.push_back(s[i] / seconds[0][i]);
    const auto [ratio_low, ratio_high] = std::minmax_element(ratios.begin(), ratios.end());
    state.counters[name + "_per_" + sides[0].name] = median(ratios);
    std::printf(" %11.2fx %8.2f..%.2fx\n", median(ratios), *ratio_low, *ratio_high);
  }
  std::fflush(stdout);
}

}  // namespace vordan::bench
