#include "commands/notify_and_autostart.h"

namespace vordan::commands {

platform::CommandResult<void> show_desktop_notification(const platform::ShellHandle&,
                                                        std::string_view, std::string_view) {
  return std::unexpected("notification service not available");
}

bool autostart_enabled(const platform::ShellHandle&) { return false; }

platform::CommandResult<void> autostart_enable(const platform::ShellHandle&) {
  return std::unexpected("autostart service not available");
}

platform::CommandResult<void> autostart_disable(const platform::ShellHandle&) {
  return std::unexpected("autostart service not available");
}

}  // namespace vordan::commands
