// Desktop notifications: org.freedesktop.Notifications.Notify over the session bus, sent
// asynchronously so that a bus or a notification server that does not answer never holds up
// the caller.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/app/services.h"

namespace vordan::platform::gtk {

inline constexpr int kNotifyTimeoutMs = 3000;

// The body as a server that reads markup in it ("body-markup") shows exactly `text`: &, < and >
// become entities. Everything else, control characters included, is taken literally by such a
// server's parser, and quotes need no escape outside attributes.
std::string escape_body_markup(std::string_view text);

class DbusNotificationService : public NotificationService {
 public:
  // `app_name` is sent as the notification's application name.
  explicit DbusNotificationService(std::string app_name);
  ~DbusNotificationService() override;
  DbusNotificationService(const DbusNotificationService&) = delete;
  DbusNotificationService& operator=(const DbusNotificationService&) = delete;

  // Starts connecting to the session bus and returns at once; the connection is completed on
  // the calling thread's main context. Notifications shown before it is complete are sent then.
  void connect();

  // Any thread. Fails when the session bus cannot be reached, or when the title or the body holds
  // a NUL character (a notification cannot carry one). Otherwise the call is sent, or held until
  // the connection is complete and the server has said whether it reads markup in the body (it
  // is asked once, with GetCapabilities; an unanswered question is asked again with the next
  // notification). The summary always goes as plain text, the body escaped for a server that
  // reads markup. Each call has a time-out of kNotifyTimeoutMs; its outcome is dropped.
  Result<void> show(const std::string& title, const std::string& body) override;

  struct Link;  // shared with the pending bus callbacks

 private:
  std::shared_ptr<Link> link_;
};

}  // namespace vordan::platform::gtk
