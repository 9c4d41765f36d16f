// The delayed start: after a fixed pause the splash window gives way to the main window (unless
// the program was started at logon), and a little later the main window is focused once more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/app/shell_handle.h"

namespace vordan::shell {

inline constexpr std::uint64_t SPLASH_DELAY_MS = 1600;
inline constexpr std::uint64_t FOCUS_DELAY_MS = 700;
inline constexpr std::size_t DELAYED_START_STACK_SIZE = 2 * 1024 * 1024;

// Owned by the delayed-start thread.
struct DelayedStartTask {
  platform::ShellHandle app;
  std::uint64_t delay_ms = SPLASH_DELAY_MS;
  bool started_hidden = false;
  std::uint64_t focus_delay_ms = FOCUS_DELAY_MS;
};

// The thread's body: sleeps, posts close_splash_and_show_main, sleeps, posts focus_main_window.
// It touches no window itself; a post that fails because the loop has ended is dropped.
void delayed_start(DelayedStartTask task);

// Main thread: queues the close of "splashscreen", then, unless `started_hidden`, shows,
// unminimizes, maximizes and focuses "main" at once. Missing windows are skipped.
void close_splash_and_show_main(const platform::ShellHandle& app, bool started_hidden);

// Main thread: focuses "main" if it exists; a hidden or minimised window stays as it is.
void focus_main_window(const platform::ShellHandle& app);

// Runs delayed_start on a detached thread with a DELAYED_START_STACK_SIZE stack. A thread that
// cannot be started is fatal: "failed to spawn thread" on standard error, then the exit events
// (the local API server is stopped) and exit code 101.
void spawn_delayed_start(DelayedStartTask task);

}  // namespace vordan::shell
