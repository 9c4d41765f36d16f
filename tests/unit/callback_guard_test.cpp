/*
 * Checks guard_callback: it runs the body and returns its value. When the body throws, it writes
 * the label as one line on standard error, followed by the message when the exception is a
 * std::exception, and returns the fallback instead. The two-argument form is for bodies that
 * return nothing.
 */
#include "platform/callback_guard.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace vordan::platform {
namespace {

TEST(CallbackGuard, AnswersTheBodyOrTheFallbackAndReportsTheFailureOnce) {
  struct Case {
    const char* label;
    void (*body)();
    std::string line;  // on standard error
  } cases[] = {
      {"runs through", [] {}, ""},
      {"a standard exception", [] { throw std::runtime_error("disk gone"); },
       "tray event failed: disk gone\n"},
      {"anything else thrown", [] { throw 42; }, "tray event failed\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    const int answer = guard_callback("tray event failed", -1, [&] {
      c.body();
      return 7;
    });
    const std::string written = ::testing::internal::GetCapturedStderr();
    // The answer is 7 only when the body returned. Each throwing case writes exactly one line.
    EXPECT_EQ(answer, c.line.empty() ? 7 : -1) << c.label;
    EXPECT_EQ(written, c.line) << c.label;
  }
}

TEST(CallbackGuard, AFailedVoidBodyKeepsWhatItDidBeforeTheThrow) {
  int steps = 0;
  ::testing::internal::CaptureStderr();
  guard_callback("window close request failed", [&] {
    ++steps;
    throw std::logic_error("handler broken");
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "window close request failed: handler broken\n");
  // Work done before the throw is not undone.
  EXPECT_EQ(steps, 1);
}

TEST(CallbackGuard, AMoveOnlyResultComesThroughAndTheFallbackIsEmpty) {
  auto made = guard_callback("asset lookup failed", std::unique_ptr<int>(),
                             [] { return std::make_unique<int>(5); });
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, 5);
  ::testing::internal::CaptureStderr();
  // The empty unique_ptr fallback is moved out as the answer. The expected line relies on the
  // what() text the standard library in use gives for std::bad_alloc.
  auto failed = guard_callback("asset lookup failed", std::unique_ptr<int>(),
                               []() -> std::unique_ptr<int> { throw std::bad_alloc(); });
  EXPECT_FALSE(failed);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "asset lookup failed: std::bad_alloc\n");
}

}  // namespace
}  // namespace vordan::platform
