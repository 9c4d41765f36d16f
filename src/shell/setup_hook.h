// The setup hook: completes the running application once the event loop is ready.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "local_api/start.h"
#include "platform/app/shell.h"
#include "platform/error.h"
#include "shell/delayed_start.h"
#include "shell/tray.h"

namespace vordan::shell {

// The only launch argument the start-at-logon service writes into the login entry.
inline constexpr std::string_view AUTOSTART_ARGUMENT = "--autostart";

// True when some element, the program path included, equals "--autostart" byte for byte.
bool has_autostart_argument(const std::vector<std::string>& args);

inline constexpr std::size_t LOCAL_API_START_STACK_SIZE = 2 * 1024 * 1024;

// The steps of the hook after the two registrations; the defaults are the program's own.
struct SetupSteps {
  std::function<void(const platform::ShellHandle&)> start_local_api =
      [](const platform::ShellHandle& shell) { local_api::start_local_api(shell); };
  std::function<void(const platform::ShellHandle&)> create_tray = shell::create_tray;
  std::uint64_t splash_delay_ms = SPLASH_DELAY_MS;
  std::uint64_t focus_delay_ms = FOCUS_DELAY_MS;
};

// The setup hook. Runs once on the main thread; an error (a service that cannot be registered) is
// fatal. Registers the notification service, then the start-at-logon service with
// ["--autostart"] (a failure is returned at once), and defers command calls and second starts
// (defer_until_started). Then, on a thread of its own, starts the local API; once that has
// finished, on the main thread, creates the tray, starts the delayed-start thread and lets what
// waited run (mark_started). Returns once the local API start is under way; when no thread can be
// started all of it runs at once.
platform::Result<void> setup_shell(const platform::ShellHandle& shell,
                                   const SetupSteps& steps = {});

}  // namespace vordan::shell
