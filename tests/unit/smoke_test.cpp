/*
 * Checks that fail builds a failed Result whose error keeps the given message and code.
 */
#include <gtest/gtest.h>

#include "platform/error.h"

namespace vordan::platform {
namespace {

TEST(Error, FailCarriesMessageAndCode) {
  Result<int> r = fail("boom", 5);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "boom");
  EXPECT_EQ(r.error().code, 5);
}

}  // namespace
}  // namespace vordan::platform
