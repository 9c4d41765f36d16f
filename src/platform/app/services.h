// The two shell services that the setup hook registers and the commands use: desktop
// notifications and start at logon. Each keeps its state in managed state, where the commands
// find it through the ShellHandle.
#pragma once

#include <string>

#include "platform/app/shell_handle.h"
#include "platform/error.h"

namespace vordan::platform {

// --- notifications ---

// The notification service's state, held in managed state under this type. Implementations are
// thread-safe.
class NotificationService {
 public:
  virtual ~NotificationService() = default;
  // Queues the display of one notification and returns at once. Fails only when the service
  // cannot prepare a notification at all (for example when there is no session bus); whether it
  // is then displayed is never reported.
  virtual Result<void> show(const std::string& title, const std::string& body) = 0;
};

// One notification to show; every field starts empty.
struct Notification {
  NotificationService* service = nullptr;
  std::string title;
  std::string body;
};

inline Notification new_notification(NotificationService& service) {
  return Notification{&service, {}, {}};
}
inline Result<void> show_notification(const Notification& notification) {
  if (notification.service == nullptr) return fail("the notification service is not registered");
  return notification.service->show(notification.title, notification.body);
}

// --- start at logon ---

class AutostartManager;  // autostart_entry.h

// The start-at-logon service's state, or nullptr while the service is not registered.
AutostartManager* get_autostart_manager(const ShellHandle& shell);
// True when start at logon is on for the current user; an error when that cannot be told.
Result<bool> is_autostart_enabled(AutostartManager& manager);
// Makes the program start at logon with the service's launch arguments.
Result<void> enable_autostart(AutostartManager& manager);
// Stops the program from starting at logon; already off is success.
Result<void> disable_autostart(AutostartManager& manager);

}  // namespace vordan::platform
