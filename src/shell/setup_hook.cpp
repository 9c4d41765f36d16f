#include "shell/setup_hook.h"

#include <algorithm>

#include "platform/app/backend.h"
#include "platform/os/threads.h"

namespace vordan::shell {

bool has_autostart_argument(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg == AUTOSTART_ARGUMENT; });
}

namespace {

// Main thread, once the local API start has finished: what the hook does after it.
void finish_setup(const platform::ShellHandle& shell, const SetupSteps& steps) {
  try {
    if (steps.create_tray) steps.create_tray(shell);
  } catch (...) {
    // As any failure of the tray: none, and the start goes on.
  }
  const bool started_hidden = has_autostart_argument(shell->command_line_args());
  spawn_delayed_start(
      DelayedStartTask{shell, steps.splash_delay_ms, started_hidden, steps.focus_delay_ms});
  shell->mark_started();
}

void start_local_api_step(const platform::ShellHandle& shell, const SetupSteps& steps) {
  try {
    if (steps.start_local_api) steps.start_local_api(shell);
  } catch (...) {
    // The start reports only through its log lines; what waits for it must not wait for ever.
  }
}

}  // namespace

platform::Result<void> setup_shell(const platform::ShellHandle& shell, const SetupSteps& steps) {
  if (auto r = shell->register_plugin(platform::notification_plugin()); !r) return r;
  std::vector<std::string> launch_args{std::string(AUTOSTART_ARGUMENT)};
  if (auto r = shell->register_plugin(platform::autostart_plugin(std::move(launch_args))); !r) {
    return r;
  }
  // The local API start waits up to about 15.6 s a candidate: off the main thread, so that the
  // windows live and an exit is acted on meanwhile. Page calls and second starts wait for it, and
  // the tray and the splash pause come after it.
  shell->defer_until_started();
  auto started = platform::os::spawn_detached_thread(LOCAL_API_START_STACK_SIZE, [shell, steps] {
    start_local_api_step(shell, steps);
    // Dropped when the loop has ended: the program is ending.
    (void)shell->post_to_main_thread([shell, steps] { finish_setup(shell, steps); });
  });
  if (!started) {
    // Without a thread of its own the start holds the main thread while it waits.
    start_local_api_step(shell, steps);
    finish_setup(shell, steps);
  }
  return {};
}

}  // namespace vordan::shell
