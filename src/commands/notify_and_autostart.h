// Desktop notifications and start at logon, passed to the shell's services registered by the
// setup hook. Failures carry the service's own text; autostart_enabled answers false for every
// failure.
#pragma once

#include <string>
#include <string_view>

#include "platform/app/command_args.h"
#include "platform/app/shell_handle.h"

namespace vordan::commands {

platform::Result<void> show_desktop_notification(const platform::ShellHandle& shell,
                                                 std::string_view title, std::string_view body);
bool autostart_enabled(const platform::ShellHandle& shell);
platform::Result<void> autostart_enable(const platform::ShellHandle& shell);
platform::Result<void> autostart_disable(const platform::ShellHandle& shell);

}  // namespace vordan::commands
