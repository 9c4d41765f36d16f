/*
 * Tests clock helpers: turning a SystemTime seconds-and-nanoseconds pair into whole Unix seconds,
 * milliseconds and nanoseconds, printing 128-bit unsigned values in decimal, and building an Error
 * from an errno value.
 */
#include <gtest/gtest.h>

#include "platform/os/clock.h"
#include "platform/os/system_error.h"

namespace vordan::platform::os {
namespace {

TEST(UnixTime, CountsWholeUnitsAndIsZeroBefore1970) {
  const SystemTime time{1700000000, 123456789};
  EXPECT_EQ(unix_seconds(time), 1700000000u);
  // 1700000000 s plus 123456789 ns truncates to 1700000000123 ms. Nanoseconds exceed 64-bit output
  // formatting here, so they go through decimal_text.
  EXPECT_EQ(unix_millis(time), 1700000000123u);
  EXPECT_EQ(decimal_text(unix_nanos(time)), "1700000000123456789");

  // This time lies only one nanosecond before the epoch, yet every unit clamps to 0 rather than
  // going negative.
  const SystemTime before{-1, 999999999};
  EXPECT_EQ(unix_seconds(before), 0u);
  EXPECT_EQ(unix_millis(before), 0u);
  EXPECT_EQ(decimal_text(unix_nanos(before)), "0");
}

TEST(UnixTime, NowIsAfterThisCodeWasWritten) {
  EXPECT_GT(unix_seconds(system_time_now()), 1700000000u);
}

TEST(DecimalText, WritesThe128BitRange) {
  EXPECT_EQ(decimal_text(0), "0");
  // With all bits set the value is 2^128 - 1, the longest number decimal_text has to write.
  const UInt128 max = ~static_cast<UInt128>(0);
  EXPECT_EQ(decimal_text(max), "340282366920938463463374607431768211455");
}

TEST(SystemError, NamesSubjectAndCause) {
  // The message is the subject, then ": ", then the system text for code 13, and that code maps to
  // permission_denied. os_error_text instead appends the code in parentheses.
  const Error error = errno_error("open /x/y", 13);
  EXPECT_EQ(error.message, "open /x/y: Permission denied");
  EXPECT_EQ(error.kind, ErrorKind::permission_denied);
  EXPECT_EQ(os_error_text(11), "Resource temporarily unavailable (os error 11)");
}

}  // namespace
}  // namespace vordan::platform::os
