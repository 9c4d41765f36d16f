/*
 * Feeds a ReloadLimit a series of end times in milliseconds and checks which of them may still
 * reload.
 */
#include "platform/app/reload_limit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vordan::platform {
namespace {

// End times in call order, paired by index with the expected answer from allow_reload.
struct Case {
  std::string label;
  std::vector<std::uint64_t> ends_ms;
  std::vector<bool> reloads;
};

// A third end stops reloads when it falls less than 60,000 ms after the end two places before it:
// 59,999 stops, 60,000 does not. After the first refusal, every later call is refused, even one
// 500,000 ms later.
TEST(ReloadLimit, StopsForGoodAtTheThirdEndWithinAMinute) {
  const std::vector<Case> cases = {
      {"one end", {1000}, {true}},
      {"three at once", {1000, 1001, 1002}, {true, true, false}},
      {"third just inside the minute", {0, 30'000, 59'999}, {true, true, false}},
      {"third just outside the minute", {0, 30'000, 60'000}, {true, true, true}},
      {"ends a minute apart never stop", {0, 60'000, 120'000, 180'000}, {true, true, true, true}},
      {"once stopped, a calm minute does not restart", {0, 1, 2, 500'000}, {true, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a fresh limit, so no state carries over between cases.
    ReloadLimit limit;
    for (std::size_t i = 0; i < c.ends_ms.size(); ++i) {
      EXPECT_EQ(limit.allow_reload(c.ends_ms[i]), c.reloads[i]) << "end " << i;
    }
  }
}

}  // namespace
}  // namespace vordan::platform
