/*
 * Checks spawn_thread, join_thread, spawn_detached_thread, exit_process and the random functions
 * on real threads and processes. Each spawned thread reads its own stack size from its pthread
 * attributes and returns it, so the test compares what the thread saw with the size requested.
 * Joining turns an exception thrown by the task into an error Result with a fixed message prefix.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdio.h>

#include <future>
#include <regex>
#include <stdexcept>

#include "platform/os/random.h"
#include "platform/os/this_process.h"
#include "platform/os/threads.h"

namespace vordan::platform::os {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// pthread_getattr_np fills the attributes of a running thread; when it fails, size stays 0, which
// then fails the size checks.
std::size_t own_stack_size() {
  pthread_attr_t attributes;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &size);
    pthread_attr_destroy(&attributes);
  }
  return size;
}

// Its own frame, so that only a thread that calls it needs the room.
[[gnu::noinline]] void use_six_mib_of_stack() {
  // volatile keeps the array and the writes from being optimised away; writing the last byte
  // reaches the far end of the 6 MiB frame, so the stack must really hold it.
  volatile char big[6 * kMiB];
  big[0] = 1;
  big[sizeof big - 1] = 1;
}

TEST(SpawnThread, RunsWithTheRequestedStackAndGivesTheResult) {
  // 2 MiB lies below glibc's usual default, so the size is seen to be applied. It goes first:
  // glibc may hand a later thread a larger cached stack.
  for (std::size_t size : {2 * kMiB, 8 * kMiB}) {
    Result<JoinHandle<std::size_t>> thread = spawn_thread(size, [] {
      // Use most of an 8 MiB stack when there is one: the context build needs that room.
      if (own_stack_size() >= 8 * kMiB) use_six_mib_of_stack();
      return own_stack_size();
    });
    ASSERT_TRUE(thread.has_value()) << thread.error().message;
    Result<std::size_t> seen = join_thread(std::move(*thread));
    ASSERT_TRUE(seen.has_value());
    EXPECT_GE(*seen, size);
    // Example: a request of 2 MiB must be seen in [2 MiB, 3 MiB). That allows for guard and
    // rounding, but it rejects an 8 MiB default that was used in place of the request.
    EXPECT_LT(*seen, size + kMiB);
  }
}

TEST(SpawnThread, AThrowingTaskIsReportedAsAFailure) {
  Result<JoinHandle<int>> thread =
      spawn_thread(kMiB, []() -> int { throw std::runtime_error("asset table broken"); });
  ASSERT_TRUE(thread.has_value());
  Result<int> joined = join_thread(std::move(*thread));
  ASSERT_FALSE(joined.has_value());
  // The message is "thread ended by a failure: " followed by the exception's what() text.
  EXPECT_EQ(joined.error().message, "thread ended by a failure: asset table broken");

  Result<JoinHandle<void>> plain = spawn_thread(kMiB, [] { throw 42; });
  ASSERT_TRUE(plain.has_value());
  // A thrown int is no std::exception, yet joining still yields an error.
  EXPECT_FALSE(join_thread(std::move(*plain)).has_value());
}

TEST(SpawnThread, AStackTooLargeToMapGivesTheSystemError) {
  // 1 << 46 bytes is 64 TiB, more than can be mapped. The regex requires the message to end with
  // "(os error N)".
  Result<JoinHandle<void>> thread = spawn_thread(std::size_t{1} << 46, [] {});
  ASSERT_FALSE(thread.has_value());
  EXPECT_TRUE(std::regex_search(thread.error().message, std::regex(R"(\(os error [0-9]+\)$)")))
      << thread.error().message;
}

TEST(SpawnDetachedThread, RunsOnItsOwnAndSwallowsFailures) {
  std::promise<int> ran;
  std::future<int> result = ran.get_future();
  // A detached thread gives no handle, so completion is seen only through the promise.
  ASSERT_TRUE(spawn_detached_thread(2 * kMiB, [&ran] { ran.set_value(7); }).has_value());
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), 7);
  // Spawning still succeeds when the task throws; no failure reaches the caller.
  EXPECT_TRUE(spawn_detached_thread(kMiB, [] { throw std::runtime_error("dropped"); }).has_value());
}

TEST(ExitProcess, FlushesBufferedOutputThenEndsWithTheCode) {
  // EXPECT_EXIT runs the block in a child process. stderr is fully buffered there, so the line
  // reaches the matcher only if exit_process flushes the buffer before ending with 101.
  EXPECT_EXIT(
      {
        static char buffer[4096];
        setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
        fputs("the generated Marlo `Context` panicked during creation\n", stderr);
        exit_process(101);
      },
      ::testing::ExitedWithCode(101), "panicked during creation");
}

TEST(RandomBytes, AreFreshOnEveryCall) {
  Result<std::vector<std::uint8_t>> a = random_bytes(16);
  Result<std::vector<std::uint8_t>> b = random_bytes(16);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->size(), 16u);
  // Two 16-byte draws agreeing by chance is vanishingly unlikely, so equality would point to a
  // fixed source.
  EXPECT_NE(*a, *b);
  Result<std::uint64_t> x = random_u64();
  Result<std::uint64_t> y = random_u64();
  ASSERT_TRUE(x.has_value() && y.has_value());
  EXPECT_NE(*x, *y);
}

}  // namespace
}  // namespace vordan::platform::os
