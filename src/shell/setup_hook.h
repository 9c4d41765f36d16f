// The setup hook: completes the running application once the event loop is ready.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app/shell.h"
#include "platform/error.h"
#include "shell/delayed_start.h"

namespace vordan::shell {

// The only launch argument the start-at-logon service writes into the login entry.
inline constexpr std::string_view AUTOSTART_ARGUMENT = "--autostart";

// True when some element, the program path included, equals "--autostart" byte for byte.
bool has_autostart_argument(const std::vector<std::string>& args);

// Runs once on the main thread; an error (a service that cannot be registered) is fatal.
platform::Result<void> setup_shell(const platform::ShellHandle& shell);

// The steps of the hook after the two registrations; setup_shell takes the program's own.
struct SetupSteps {
  std::function<void(const platform::ShellHandle&)> start_local_api;
  std::function<void(const platform::ShellHandle&)> create_tray;
  std::uint64_t splash_delay_ms = SPLASH_DELAY_MS;
  std::uint64_t focus_delay_ms = FOCUS_DELAY_MS;
};

// The hook with its steps given: registers the notification service, then the start-at-logon
// service with ["--autostart"] (a failure is returned at once), starts the local API, creates the
// tray and starts the delayed-start thread.
platform::Result<void> setup_shell_with(const platform::ShellHandle& shell,
                                        const SetupSteps& steps);

}  // namespace vordan::shell
