// The setup hook: completes the running application once the event loop is ready.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/app/shell.h"
#include "platform/error.h"

namespace vordan::shell {

// The only launch argument the start-at-logon service writes into the login entry.
inline constexpr std::string_view AUTOSTART_ARGUMENT = "--autostart";

// True when some element, the program path included, equals "--autostart" byte for byte.
bool has_autostart_argument(const std::vector<std::string>& args);

// Runs once on the main thread; an error (a service that cannot be registered) is fatal.
platform::Result<void> setup_shell(const platform::ShellHandle& shell);

}  // namespace vordan::shell
