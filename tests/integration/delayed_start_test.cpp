// The delayed start's main-thread tasks and its thread, against the fake shell.
#include "shell/delayed_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_shell.h"

namespace vordan::shell {
namespace {

// Registers the two windows, "main" and "splashscreen", that the delayed-start tasks look up by
// label.
std::shared_ptr<testing::FakeShell> shell_with_windows() {
  auto shell = testing::make_fake_shell();
  shell->add_window("main", false);
  shell->add_window("splashscreen", true);
  return shell;
}

// With the splash already closed, no close step is logged, yet main still gets the full four-step
// show.
TEST(DelayedStart, AlreadyClosedSplashIsSkippedAndMainShownAllTheSame) {
  auto shell = shell_with_windows();
  shell->window("splashscreen")->closed = true;
  close_splash_and_show_main(shell->handle(), false);
  shell->run_posted_tasks();
  EXPECT_EQ(shell->log, (std::vector<std::string>{"main show", "main unminimize", "main maximize",
                                                  "main focus"}));
}

// When neither window exists, no task is posted (run_posted_tasks reports 0) and nothing is
// logged.
TEST(DelayedStart, MissingWindowsAreSkipped) {
  auto shell = testing::make_fake_shell();
  close_splash_and_show_main(shell->handle(), false);
  focus_main_window(shell->handle());
  EXPECT_EQ(shell->run_posted_tasks(), 0);
  EXPECT_TRUE(shell->log.empty());
}

// focus_main_window is called directly after main is marked minimized and unfocused; it changes
// neither flag.
TEST(DelayedStart, FocusLeavesAWindowMinimisedBetweenTheTasks) {
  auto shell = shell_with_windows();
  close_splash_and_show_main(shell->handle(), false);
  shell->run_posted_tasks();
  auto main = shell->window("main");
  main->minimized = true;
  main->focused = false;
  focus_main_window(shell->handle());
  EXPECT_TRUE(main->minimized);
  EXPECT_FALSE(main->focused);
}

// Both tasks are already pending before any of them runs. The log shows the close request first,
// then the four show steps, then the second task's extra "main focus", and finally the splash's
// actual close.
TEST(DelayedStart, ThreadPostsBothTasksInOrder) {
  auto shell = shell_with_windows();
  delayed_start(DelayedStartTask{shell->handle(), 0, false, 0});
  EXPECT_EQ(shell->pending_tasks(), 2u);
  shell->run_posted_tasks();
  // Both tasks were queued before the close, which therefore comes last.
  EXPECT_EQ(shell->log, (std::vector<std::string>{"splashscreen close-requested", "main show",
                                                  "main unminimize", "main maximize", "main focus",
                                                  "main focus", "splashscreen closed"}));
}

// Once loop_ended is set, posts are dropped: nothing is pending and nothing runs.
TEST(DelayedStart, PostsAfterTheLoopEndedAreDropped) {
  auto shell = shell_with_windows();
  shell->loop_ended = true;
  delayed_start(DelayedStartTask{shell->handle(), 0, false, 0});
  EXPECT_EQ(shell->pending_tasks(), 0u);
  EXPECT_TRUE(shell->log.empty());
}

}  // namespace
}  // namespace vordan::shell
