#include "platform/gtk/notification_service.h"

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/os/unicode.h"

namespace vordan::platform::gtk {

namespace {

// Held back while the connection is made; more than this many are not kept.
constexpr std::size_t kMaxHeldNotifications = 32;

struct HeldNotification {
  std::string title;
  std::string body;
};

void on_notify_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) g_variant_unref(reply);
  g_clear_error(&error);  // not reported: the display is the server's business
}

void send_notify(GDBusConnection* connection, const std::string& app_name, const std::string& title,
                 const std::string& body) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // GVariant strings must be UTF-8; anything else would be refused with a critical.
  std::string summary = os::lossy_text(title);
  std::string text = os::lossy_text(body);
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", summary.c_str(),
                                       text.c_str(), &actions, &hints, -1);
  g_dbus_connection_call(connection, "org.freedesktop.Notifications",
                         "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                         "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                         kNotifyTimeoutMs, nullptr, on_notify_done, nullptr);
}

}  // namespace

struct DbusNotificationService::Link {
  std::mutex mutex;
  std::string app_name;
  GDBusConnection* connection = nullptr;
  std::optional<std::string> error;
  bool connecting = false;
  std::deque<HeldNotification> held;

  ~Link() {
    if (connection != nullptr) g_object_unref(connection);
  }
};

namespace {

void on_bus_ready(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<DbusNotificationService::Link>> owner(
      static_cast<std::shared_ptr<DbusNotificationService::Link>*>(data));
  DbusNotificationService::Link& link = **owner;
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_finish(result, &error);
  std::lock_guard lock(link.mutex);
  link.connecting = false;
  if (connection == nullptr) {
    link.error = std::string("no session bus for notifications: ") +
                 (error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
    link.held.clear();
    return;
  }
  link.connection = connection;
  for (const HeldNotification& n : link.held) {
    send_notify(connection, link.app_name, n.title, n.body);
  }
  link.held.clear();
}

}  // namespace

DbusNotificationService::DbusNotificationService(std::string app_name)
    : link_(std::make_shared<Link>()) {
  link_->app_name = std::move(app_name);
}

DbusNotificationService::~DbusNotificationService() = default;

void DbusNotificationService::connect() {
  {
    std::lock_guard lock(link_->mutex);
    if (link_->connecting || link_->connection != nullptr) return;
    link_->connecting = true;
    link_->error.reset();
  }
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus_ready, new std::shared_ptr<Link>(link_));
}

Result<void> DbusNotificationService::show(const std::string& title, const std::string& body) {
  std::lock_guard lock(link_->mutex);
  if (link_->connection != nullptr) {
    if (g_dbus_connection_is_closed(link_->connection)) {
      return fail("the session bus connection for notifications is closed");
    }
    send_notify(link_->connection, link_->app_name, title, body);
    return {};
  }
  if (link_->error) return fail(*link_->error);
  if (!link_->connecting) return fail("the notification service is not connected");
  if (link_->held.size() >= kMaxHeldNotifications) link_->held.pop_front();
  link_->held.push_back({title, body});
  return {};
}

}  // namespace vordan::platform::gtk
