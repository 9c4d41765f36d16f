// The run sequence against the fake backend: what it installs, in which order, and how each
// fatal start-up failure ends the process.
#include "shell/run.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <stdexcept>

#include "support/fake_shell.h"

namespace vordan::shell {
namespace {

using testing::fake_backend;

// The "threadsafe" style makes gtest re-execute the test binary for each death test instead of
// forking the current process, which suits code that starts threads.
class RunSequenceDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RunSequenceDeathTest, InstallsHooksBuildsContextThenRunsTheLoop) {
  // run exits with 0, and its stderr must contain these traces in this order: the plugin, the
  // bundle, the build with one plugin and one window handler, the loop, and then both windows
  // being created.
  EXPECT_EXIT(
      {
        run();
      },
      ::testing::ExitedWithCode(0),
      "trace: single_instance_plugin\n"
      "trace: generated_web_client_bundle\n"
      "trace: build_application plugins=1 window_handlers=1\n"
      "trace: run_application\n"
      "window: main created\n"
      "window: splashscreen created\n");
}

TEST_F(RunSequenceDeathTest, BuildFailureEndsWith101AndTheError) {
  EXPECT_EXIT(
      {
        fake_backend().build_error = "no display";
        run();
      },
      ::testing::ExitedWithCode(101), "^error while building marlo application: no display\n$");
}

platform::Result<context::ApplicationContext> failing_factory(const context::WebClientBundle&) {
  return platform::fail("bad version");
}

platform::Result<context::ApplicationContext> throwing_factory(const context::WebClientBundle&) {
  throw std::runtime_error("boom");
}

TEST_F(RunSequenceDeathTest, ContextThreadFailureEndsWith101) {
  // An error result and a thrown exception from the factory both end with 101 and the same
  // message.
  EXPECT_EXIT(create_context_on_thread({}, failing_factory), ::testing::ExitedWithCode(101),
              "^the generated Marlo `Context` panicked during creation\n$");
  EXPECT_EXIT(create_context_on_thread({}, throwing_factory), ::testing::ExitedWithCode(101),
              "^the generated Marlo `Context` panicked during creation\n$");
}

TEST_F(RunSequenceDeathTest, ContextThreadThatCannotStartEndsWith101) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address-space limit that stops the thread also stops the sanitizer";
#else
  // The first field of /proc/self/statm is the process's total size in pages. Multiplying by 4096
  // and adding 2 MiB leaves about 2 MiB of address space, less than the 8 MiB stack the thread
  // needs. An unreadable count exits with 2, which fails the expected code.
  EXPECT_EXIT(
      {
        // Leave too little address space for an 8 MiB stack.
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        FILE* statm = std::fopen("/proc/self/statm", "r");
        unsigned long pages = 0;
        if (std::fscanf(statm, "%lu", &pages) != 1) std::_Exit(2);
        std::fclose(statm);
        limit.rlim_cur = pages * 4096 + 2 * 1024 * 1024;
        setrlimit(RLIMIT_AS, &limit);
        create_context_on_thread({}, context::build_application_context);
      },
      ::testing::ExitedWithCode(101), "^unable to create thread with 8MiB stack: .+\n$");
#endif
}

TEST(RunSequence, ContextOnItsThreadEqualsTheDirectBuild) {
  // Outside a death test, the context built on its own thread is returned to the caller with the
  // product name and both window specs.
  context::ApplicationContext ctx = create_context_on_thread({}, context::build_application_context);
  EXPECT_EQ(ctx.configuration.productName, "Vordan-4417");
  EXPECT_EQ(ctx.configuration.windows.size(), 2u);
}

}  // namespace
}  // namespace vordan::shell
