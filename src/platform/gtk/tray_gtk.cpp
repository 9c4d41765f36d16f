// The tray backend functions of platform/app for the program.
#include <glib.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/app/backend.h"
#include "platform/app/tray.h"
#include "platform/gtk/tray_status_notifier.h"

namespace vordan::platform {
namespace {

// The platform keeps every tray icon shown until the process ends.
std::vector<std::shared_ptr<gtk::StatusNotifierItem>>& live_trays() {
  // The vector is allocated and never freed, so it is never destroyed at exit and the items in it
  // stay alive until the process ends.
  static auto* trays = new std::vector<std::shared_ptr<gtk::StatusNotifierItem>>();
  return *trays;
}

}  // namespace

Result<MenuItemRef> create_menu_item(const ShellHandle&, std::string id, std::string text,
                                     bool enabled, std::optional<std::string> accelerator) {
  if (id.empty()) return fail("menu item: empty identifier");
  // Both strings must be valid UTF-8 because the identifier and the label are later sent as D-Bus
  // strings.
  if (!g_utf8_validate(id.data(), static_cast<gssize>(id.size()), nullptr) ||
      !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return fail("menu item " + id + ": text is not UTF-8");
  }
  return std::make_shared<const MenuItem>(
      MenuItem{std::move(id), std::move(text), enabled, std::move(accelerator)});
}

Result<MenuRef> create_menu(const ShellHandle&, std::vector<MenuItemRef> items) {
  std::set<std::string> ids;
  for (const MenuItemRef& item : items) {
    if (!item) return fail("menu: released item");
    // The set rejects a second use of an identifier. Items "quit" and "quit" fail, since a choice
    // reports only its identifier.
    if (!ids.insert(item->id).second) return fail("menu: item " + item->id + " twice");
  }
  return std::make_shared<const Menu>(Menu{std::move(items)});
}

Result<TrayIconRef> build_tray(const ShellHandle& shell, TrayBuilder builder) {
  auto item = gtk::StatusNotifierItem::create(shell, std::move(builder));
  if (!item) return std::unexpected(item.error());
  // The stored shared pointer keeps the raw `this` that was handed to GLib valid.
  live_trays().push_back(*item);
  return TrayIconRef(*item);
}

}  // namespace vordan::platform
