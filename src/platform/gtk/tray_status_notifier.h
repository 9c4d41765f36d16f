// The tray icon on Linux: our own StatusNotifierItem on the session bus, with its menu served
// through dbusmenu. Hosts find it through org.kde.StatusNotifierWatcher.
#pragma once

#include <gio/gio.h>
#include <libdbusmenu-glib/server.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/app/shell_handle.h"
#include "platform/app/tray.h"

namespace vordan::platform::gtk {

// One icon. Created and used on the main thread; lives until the process ends (build_tray keeps
// it). Hands `this` to GLib, so it is neither copied nor moved.
class StatusNotifierItem : public TrayIcon {
 public:
  // Exports the item and its menu and takes a bus name; an error when there is no session bus or
  // the name cannot be had. Registers with the watcher now and whenever one appears.
  static Result<std::shared_ptr<StatusNotifierItem>> create(ShellHandle shell, TrayBuilder builder);
  ~StatusNotifierItem() override;
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  const std::string& id() const override { return builder_.id; }

 private:
  StatusNotifierItem(ShellHandle shell, TrayBuilder builder, GDBusConnection* connection);
  Result<void> export_item();
  Result<void> request_name();
  void export_menu();
  GVariant* property(const char* name) const;
  void deliver_click(MouseButton button, int x, int y);
  void deliver_menu_choice(std::string item_id);

  static void on_method_call(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* name, GError** error,
                                   gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const char* name, const char* owner,
                                  gpointer self);
  static void on_item_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self);

  ShellHandle shell_;
  TrayBuilder builder_;
  GDBusConnection* connection_;  // owned reference
  std::string bus_name_;
  guint registration_id_ = 0;
  guint watch_id_ = 0;
  DbusmenuServer* menu_server_ = nullptr;
  DbusmenuMenuitem* menu_root_ = nullptr;
  // The dbusmenu item of each menu entry, with the entry's identifier.
  std::vector<std::pair<DbusmenuMenuitem*, std::string>> menu_items_;
};

}  // namespace vordan::platform::gtk
