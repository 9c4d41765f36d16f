#include <time.h>

#include <cerrno>

#include "platform/os/clock.h"

namespace vordan::platform::os {

SystemTime system_time_now() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return SystemTime{static_cast<std::int64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

std::uint64_t monotonic_ms() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

void sleep_for_ms(std::uint64_t ms) {
  struct timespec rest {};
  rest.tv_sec = static_cast<time_t>(ms / 1000);
  rest.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
  // A signal handler may interrupt the sleep; go on with the time that remains.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

}  // namespace vordan::platform::os
