#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>

#include "support/desktop_session.h"

namespace vordan::testing {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = VORDAN_BINARY_DIR "/vordan-4417";

TEST(ProgramLifecycle, KeepsRunningThenEndsOnSigtermWithExitCodeZero) {
  DesktopSession session;
  TestProcess program = session.start({kProgram}, "program");
  // Its windows exist once its event loop runs, which is when it handles SIGTERM; a loaded
  // machine can take longer than any fixed wait to get there.
  ASSERT_TRUE(wait_until(
      [&] {
        return !session.run_command({"xdotool", "search", "--pid", std::to_string(program.pid())})
                    .empty() ||
               !program.running();
      },
      30s));
  EXPECT_FALSE(program.wait_for(2s).has_value()) << program.stderr_text();

  program.signal(SIGTERM);
  std::optional<int> status = program.wait_for(10s);
  ASSERT_TRUE(status.has_value()) << "still running after SIGTERM";
  // Ended by its own orderly exit, not by the signal.
  ASSERT_TRUE(WIFEXITED(*status)) << "signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST(ProgramLifecycle, WithoutDisplayTheBuildFailsWith101) {
  DesktopSession session;
  TestProcess program = session.start({kProgram}, "program", {{"DISPLAY", ":9999"}});
  std::optional<int> status = program.wait_for(20s);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 101);
  EXPECT_NE(program.stderr_text().find("error while building marlo application: "),
            std::string::npos)
      << program.stderr_text();
}

}  // namespace
}  // namespace vordan::testing
