// How often a window's page is loaded again after its web process ended: a page that makes its
// process end at once must not keep the program reloading it.
#pragma once

#include <cstdint>
#include <deque>

namespace vordan::platform {

class ReloadLimit {
 public:
  static constexpr int kEnds = 3;
  static constexpr std::uint64_t kWindowMs = 60'000;

  // Notes an end at `now_ms` (a clock that never goes back). True when the page is to be loaded
  // again; false from the end that makes kEnds within kWindowMs on, for good.
  bool allow_reload(std::uint64_t now_ms) {
    if (stopped_) return false;
    ends_.push_back(now_ms);
    while (now_ms - ends_.front() >= kWindowMs) ends_.pop_front();
    if (ends_.size() >= kEnds) stopped_ = true;
    return !stopped_;
  }

 private:
  std::deque<std::uint64_t> ends_;
  bool stopped_ = false;
};

}  // namespace vordan::platform
