#include "shell/setup_hook.h"

#include <algorithm>

#include "local_api/start.h"
#include "platform/app/services.h"
#include "shell/tray.h"

namespace vordan::shell {

bool has_autostart_argument(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg == AUTOSTART_ARGUMENT; });
}

platform::Result<void> setup_shell_with(const platform::ShellHandle& shell,
                                        const SetupSteps& steps) {
  if (auto r = platform::register_plugin(shell, platform::notification_plugin()); !r) return r;
  std::vector<std::string> launch_args{std::string(AUTOSTART_ARGUMENT)};
  if (auto r = platform::register_plugin(shell, platform::autostart_plugin(std::move(launch_args)));
      !r) {
    return r;
  }
  // Blocks until the server answers or its waits run out, so the splash pause starts after it.
  if (steps.start_local_api) steps.start_local_api(shell);
  if (steps.create_tray) steps.create_tray(shell);
  const bool started_hidden = has_autostart_argument(platform::command_line_args(shell));
  spawn_delayed_start(
      DelayedStartTask{shell, steps.splash_delay_ms, started_hidden, steps.focus_delay_ms});
  return {};
}

platform::Result<void> setup_shell(const platform::ShellHandle& shell) {
  static const SetupSteps kSteps{
      [](const platform::ShellHandle& s) { local_api::start_local_api(s); }, create_tray,
      SPLASH_DELAY_MS, FOCUS_DELAY_MS};
  return setup_shell_with(shell, kSteps);
}

}  // namespace vordan::shell
