// Desktop notifications: org.freedesktop.Notifications.Notify over the session bus, sent
// asynchronously so that a bus or a notification server that does not answer never holds up
// the caller.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/app/services.h"

namespace vordan::platform::gtk {

inline constexpr int kNotifyTimeoutMs = 3000;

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

  // Any thread. Fails when the session bus cannot be reached; otherwise the call is sent (or
  // held until the connection is complete) with a time-out of kNotifyTimeoutMs, and its outcome
  // is dropped.
  Result<void> show(const std::string& title, const std::string& body) override;

  struct Link;  // shared with the pending bus callback

 private:
  std::shared_ptr<Link> link_;
};

}  // namespace vordan::platform::gtk
