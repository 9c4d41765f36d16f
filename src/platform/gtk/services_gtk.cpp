// The backend's factories of the two shell services.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/app/autostart_entry.h"
#include "platform/app/backend.h"
#include "platform/app/services.h"
#include "platform/app/shell.h"
#include "platform/gtk/notification_service.h"

namespace vordan::platform {
namespace {

class NotificationPlugin : public Plugin {
 public:
  std::string_view name() const override { return "notification"; }
  Result<void> initialize(const ShellHandle& shell) override {
    auto service =
        std::make_unique<gtk::DbusNotificationService>(shell->context().configuration.productName);
    // Only starts connecting: start-up never waits for the bus, and works without one.
    service->connect();
    std::unique_ptr<NotificationService> state = std::move(service);
    if (!manage_state(shell, std::move(state))) {
      return fail("the notification service is already registered");
    }
    return {};
  }
};

}  // namespace

PluginPtr notification_plugin() { return std::make_unique<NotificationPlugin>(); }

PluginPtr autostart_plugin(std::vector<std::string> launch_args) {
  return autostart_entry_plugin(std::move(launch_args));
}

}  // namespace vordan::platform
