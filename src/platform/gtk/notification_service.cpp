/*
 * Sends desktop notifications with the Notify call on the session bus, keeping all state in a Link
 * whose fields are guarded by its mutex. connect() starts an asynchronous bus lookup whose
 * callback stores the connection. show() sends at once when the server's markup capability is
 * known. Otherwise it holds the notification and asks GetCapabilities, whose answer sends the held
 * queue, escaped or plain. Each pending callback owns a heap-allocated shared_ptr to the Link, so
 * the Link outlives the service until that callback has run.
 */
#include "platform/gtk/notification_service.h"

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/callback_guard.h"
#include "platform/os/unicode.h"

namespace vordan::platform::gtk {

namespace {

// Held back while the connection is made and the server is asked; more than this many are not
// kept.
constexpr std::size_t kMaxHeldNotifications = 32;

// Used both as the destination bus name and as the interface name in every call.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

struct HeldNotification {
  std::string title;
  std::string body;
};

// Finishing the call releases its reply and error through g_autoptr.
void on_notify_done(GObject* source, GAsyncResult* result, gpointer) {
  // Not reported: the display is the server's business.
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
}

void send_notify(GDBusConnection* connection, const std::string& app_name, const std::string& title,
                 const std::string& body, bool body_markup) {
  // Empty actions and hints: the notification has no buttons. Replaces-id 0, an empty icon and an
  // expire time-out of -1 leave the duration to the server.
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // GVariant strings must be UTF-8; anything else would be refused with a critical.
  std::string summary = os::lossy_text(title);
  std::string text = os::lossy_text(body);
  // Escaping comes after the lossy conversion, so entities go into valid UTF-8: "a<b" becomes
  // "a&lt;b".
  if (body_markup) text = escape_body_markup(text);
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", summary.c_str(),
                                       text.c_str(), &actions, &hints, -1);
  g_dbus_connection_call(connection, kName, kPath, kName, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr,
                         on_notify_done, nullptr);
}

}  // namespace

// Works byte by byte: the bytes of a multi-byte UTF-8 sequence never equal these ASCII characters,
// so they pass unchanged. Example: "Tom & Jerry" becomes "Tom &amp; Jerry".
std::string escape_body_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

struct DbusNotificationService::Link {
  std::mutex mutex;
  std::string app_name;
  GDBusConnection* connection = nullptr;
  std::optional<std::string> error;
  bool connecting = false;
  // Whether the server reads markup in the body, once it has said so.
  std::optional<bool> body_markup;
  bool asking = false;
  std::deque<HeldNotification> held;

  ~Link() {
    if (connection != nullptr) g_object_unref(connection);
  }

  void hold(const std::string& title, const std::string& body) {
    // When the queue is full the oldest entry is dropped, so the 33rd notification pushes out the
    // first.
    if (held.size() >= kMaxHeldNotifications) held.pop_front();
    held.push_back({title, body});
  }
  // With the mutex held.
  void send_held(bool markup) {
    // Called only once connection is set.
    for (const HeldNotification& n : held) send_notify(connection, app_name, n.title, n.body, markup);
    held.clear();
  }
  void ask_capabilities(const std::shared_ptr<Link>& self);
};

namespace {

using LinkPtr = std::shared_ptr<DbusNotificationService::Link>;

// Takes ownership of the LinkPtr made by ask_capabilities; deleting it on return releases that
// reference to the Link.
void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LinkPtr> owner(static_cast<LinkPtr*>(data));
  DbusNotificationService::Link& link = **owner;
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  guard_callback("notification capabilities failed", [&] {
    std::lock_guard lock(link.mutex);
    link.asking = false;
    if (reply == nullptr) {
      // No answer: these go out as they are, and the next notification asks again.
      link.send_held(false);
      return;
    }
    bool markup = false;
    g_autoptr(GVariantIter) capabilities = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    const gchar* capability = nullptr;
    // Markup is true when any entry of the "(as)" reply equals "body-markup".
    while (g_variant_iter_loop(capabilities, "&s", &capability)) {
      markup = markup || g_strcmp0(capability, "body-markup") == 0;
    }
    // From here on show() sends directly instead of holding.
    link.body_markup = markup;
    link.send_held(markup);
  });
}

void on_bus_ready(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LinkPtr> owner(static_cast<LinkPtr*>(data));
  DbusNotificationService::Link& link = **owner;
  g_autoptr(GError) error = nullptr;
  // The reference from g_bus_get_finish moves into the Link, and ~Link releases it.
  GDBusConnection* connection = g_bus_get_finish(result, &error);  // handed to the link
  std::lock_guard lock(link.mutex);
  link.connecting = false;
  if (connection == nullptr) {
    guard_callback("keeping the notification bus error failed", [&] {
      link.error = std::string("no session bus for notifications: ") +
                   (error != nullptr ? error->message : "unknown error");
    });
    // Nothing can carry them now; later show() calls return the kept error.
    link.held.clear();
    return;
  }
  link.connection = connection;
  // With nothing waiting, the first show() asks instead.
  if (!link.held.empty()) {
    guard_callback("notification capabilities request failed",
                   [&] { link.ask_capabilities(*owner); });
  }
}

}  // namespace

// The caller holds the mutex: show() and on_bus_ready both call this under the lock.
void DbusNotificationService::Link::ask_capabilities(const std::shared_ptr<Link>& self) {
  // Made first: should it fail, no answer is awaited that never comes.
  auto* owner = new LinkPtr(self);
  asking = true;
  g_dbus_connection_call(connection, kName, kPath, kName, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kNotifyTimeoutMs, nullptr,
                         on_capabilities, owner);
}

DbusNotificationService::DbusNotificationService(std::string app_name)
    : link_(std::make_shared<Link>()) {
  link_->app_name = std::move(app_name);
}

DbusNotificationService::~DbusNotificationService() = default;

void DbusNotificationService::connect() {
  {
    std::lock_guard lock(link_->mutex);
    // A new attempt after a failure clears the old error.
    if (link_->connecting || link_->connection != nullptr) return;
    link_->connecting = true;
    link_->error.reset();
  }
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus_ready, new LinkPtr(link_));
}

Result<void> DbusNotificationService::show(const std::string& title, const std::string& body) {
  // A D-Bus string ends at its first NUL: what follows would be lost without a word.
  if (title.find('\0') != std::string::npos) {
    return fail("the notification title holds a NUL character, which a notification cannot carry");
  }
  if (body.find('\0') != std::string::npos) {
    return fail("the notification body holds a NUL character, which a notification cannot carry");
  }
  std::lock_guard lock(link_->mutex);
  if (link_->connection != nullptr) {
    if (g_dbus_connection_is_closed(link_->connection)) {
      return fail("the session bus connection for notifications is closed");
    }
    // This tests whether the answer is known, not its value: a server without markup also gets
    // direct sends.
    if (link_->body_markup) {
      send_notify(link_->connection, link_->app_name, title, body, *link_->body_markup);
      return {};
    }
    link_->hold(title, body);
    // Only one question at a time; later notifications wait for the same answer.
    if (!link_->asking) link_->ask_capabilities(link_);
    return {};
  }
  if (link_->error) return fail(*link_->error);
  // The error is checked first, so this is reached only when connect() was never called.
  if (!link_->connecting) return fail("the notification service is not connected");
  link_->hold(title, body);
  return {};
}

}  // namespace vordan::platform::gtk
