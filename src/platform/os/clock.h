// The wall clock, in the units the runtime puts into file names and identifiers, and a steady
// clock for bounding waits.
#pragma once

#include <cstdint>
#include <string>

namespace vordan::platform::os {

__extension__ typedef unsigned __int128 UInt128;

// A wall-clock reading: seconds since the Unix epoch (negative before 1970) and the nanoseconds
// into that second (0 to 999,999,999).
struct SystemTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

SystemTime system_time_now();

// Whole units since the Unix epoch; 0 when the reading lies before 1970.
std::uint64_t unix_seconds(SystemTime time);
std::uint64_t unix_millis(SystemTime time);
UInt128 unix_nanos(SystemTime time);

// `value` in decimal, without leading zeros ("0" for zero).
std::string decimal_text(UInt128 value);

// Milliseconds on a clock that never goes back (not the wall clock): for deadlines.
std::uint64_t monotonic_ms();

// Blocks the calling thread for at least `ms` milliseconds.
void sleep_for_ms(std::uint64_t ms);

}  // namespace vordan::platform::os
