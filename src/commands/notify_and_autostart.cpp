/*
 * Passes notification and autostart requests on to services looked up from the shell handle. Each
 * function fetches its service first and answers a failure, or false, when that service is absent.
 * The enable and disable paths share one helper that differs only in the platform call it makes.
 */
#include "commands/notify_and_autostart.h"

#include <string>

#include "platform/app/services.h"
#include "platform/app/shell.h"

namespace vordan::commands {

platform::Result<void> show_desktop_notification(const platform::ShellHandle& shell,
                                                 std::string_view title, std::string_view body) {
  // try_get_state yields a pointer, null when no NotificationService was registered.
  auto* service = platform::try_get_state<platform::NotificationService>(shell);
  // The setup hook registers the service before any call can arrive; be safe all the same.
  if (!service) return platform::fail("notification service not registered");
  platform::Notification notification = platform::new_notification(*service);
  notification.title = std::string(title);
  notification.body = std::string(body);
  return platform::show_notification(notification);
}

bool autostart_enabled(const platform::ShellHandle& shell) {
  platform::AutostartManager* manager = platform::get_autostart_manager(shell);
  // A missing manager and a failed query both read as disabled.
  if (!manager) return false;
  platform::Result<bool> enabled = platform::is_autostart_enabled(*manager);
  return enabled.value_or(false);
}

namespace {

// Fetches the manager, then applies `change`. enable and disable differ only in the platform
// function passed.
template <class Switch>
platform::Result<void> switch_autostart(const platform::ShellHandle& shell, Switch change) {
  platform::AutostartManager* manager = platform::get_autostart_manager(shell);
  if (!manager) return platform::fail("autostart service not registered");
  return change(*manager);
}

}  // namespace

platform::Result<void> autostart_enable(const platform::ShellHandle& shell) {
  return switch_autostart(shell, platform::enable_autostart);
}

platform::Result<void> autostart_disable(const platform::ShellHandle& shell) {
  return switch_autostart(shell, platform::disable_autostart);
}

}  // namespace vordan::commands
