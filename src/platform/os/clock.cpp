/*
 * Converts wall-clock readings into whole seconds, milliseconds or nanoseconds since the epoch,
 * clamping readings before 1970 to zero, and prints 128-bit values in decimal.
 */
#include "platform/os/clock.h"

#include <algorithm>

namespace vordan::platform::os {

std::uint64_t unix_seconds(SystemTime time) {
  return time.seconds < 0 ? 0 : static_cast<std::uint64_t>(time.seconds);
}

std::uint64_t unix_millis(SystemTime time) {
  if (time.seconds < 0) return 0;
  return static_cast<std::uint64_t>(time.seconds) * 1000 + time.nanoseconds / 1000000;
}

UInt128 unix_nanos(SystemTime time) {
  if (time.seconds < 0) return 0;
  return static_cast<UInt128>(time.seconds) * 1000000000 + time.nanoseconds;
}

std::string decimal_text(UInt128 value) {
  std::string digits;
  do {
    // Digits come out least significant first, e.g. 305 yields '5','0','3', hence the reverse
    // below; the do-while makes zero give "0".
    digits += static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace vordan::platform::os
