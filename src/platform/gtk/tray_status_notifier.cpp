/*
 * Puts one tray icon on the session bus as a StatusNotifierItem whose menu is served by dbusmenu.
 * create connects to the bus, exports the item object, takes a unique bus name, builds and serves
 * the menu, then watches for the watcher so the item is registered whenever a watcher is present.
 * Hosts read properties through on_get_property and report clicks through on_method_call; menu
 * choices arrive through on_item_activated. Both are only queued from these handlers and reach the
 * TrayBuilder's handlers later from the main loop, once the D-Bus reply has been sent. The
 * object's raw pointer is handed to every GLib callback, so it must outlive them all.
 */
#include "platform/gtk/tray_status_notifier.h"

#include <unistd.h>

#include <atomic>
#include <functional>

#include "context/application_context.h"
#include "platform/callback_guard.h"

namespace vordan::platform::gtk {
namespace {

// Object path of the exported item; RegisterStatusNotifierItem sends only the bus name, so hosts
// are left to look for the item at this path.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Serves as both the watched bus name and the interface name of the RegisterStatusNotifierItem
// call.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr int kBusCallTimeoutMs = 3000;

// Parsed by export_item. Property reads go to property(), and the four methods go to
// on_method_call.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Runs `task` once from the main loop. Handlers never run inside a D-Bus method handler: they
// may end the process, which must not happen before the reply has left.
void run_from_idle(std::function<void()> task) {
  // The copy lives on the heap until the source is dropped. The callback returns G_SOURCE_REMOVE,
  // so the task runs once, and the destroy notify then deletes the copy.
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        guard_callback("tray event failed", *static_cast<std::function<void()>*>(data));
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// IconPixmap wants ARGB32 in network byte order; ours is RGBA.
GVariant* pixmap_array(const std::optional<TrayImage>& image) {
  // An empty `a(iiay)` is still a valid value, so hosts get no pixmaps rather than an error when
  // there is no image.
  GVariantBuilder array;
  g_variant_builder_init(&array, G_VARIANT_TYPE("a(iiay)"));
  if (image && !image->rgba.empty()) {
    // Each pixel moves its alpha byte to the front. RGBA (10, 20, 30, 255) becomes (255, 10, 20,
    // 30). A trailing partial pixel fails the `i + 3` test and stays zero.
    std::vector<uint8_t> argb(image->rgba.size());
    for (size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
      argb[i] = image->rgba[i + 3];
      argb[i + 1] = image->rgba[i];
      argb[i + 2] = image->rgba[i + 1];
      argb[i + 3] = image->rgba[i + 2];
    }
    // The fixed array copies the bytes, so `argb` may be freed on return. Its floating reference
    // is taken by the builder through `@ay`.
    GVariant* bytes =
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), sizeof(uint8_t));
    g_variant_builder_add(&array, "(ii@ay)", static_cast<gint32>(image->width),
                          static_cast<gint32>(image->height), bytes);
  }
  // The floating result is sunk by whoever embeds or returns it: GDBus for a property, or the
  // `@a(iiay)` of the tooltip.
  return g_variant_builder_end(&array);
}

// The failure `what` of the tray icon with the cause GLib gave; clears `error`.
std::unexpected<Error> tray_failure(const std::string& what, GError*& error) {
  // A null error still gives a readable message instead of dereferencing null.
  std::string why = error ? error->message : "unknown error";
  g_clear_error(&error);
  return fail("tray icon: " + what + ": " + why);
}

std::string next_bus_name() {
  static std::atomic<int> counter{0};
  // The name is unique per process and per item. The second item of process 4242 is
  // "org.kde.StatusNotifierItem-4242-2".
  return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

}  // namespace

Result<std::shared_ptr<StatusNotifierItem>> StatusNotifierItem::create(ShellHandle shell,
                                                                       TrayBuilder builder) {
  // The connection returned here is a new reference. The constructor takes it, and the destructor
  // releases it.
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!connection) return tray_failure("no session bus", error);
  std::shared_ptr<StatusNotifierItem> item(
      new StatusNotifierItem(std::move(shell), std::move(builder), connection));
  // On failure `item` is dropped on return, so the destructor unregisters whatever was already
  // exported. The object is exported before the name is taken, so a host that sees the name can
  // already query it.
  if (auto r = item->export_item(); !r) return std::unexpected(r.error());
  if (auto r = item->request_name(); !r) return std::unexpected(r.error());
  // The menu is exported before the watcher can prompt a host to read the Menu property.
  item->export_menu();
  // Fires at once when a watcher runs, and again each time one appears.
  item->watch_id_ =
      g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     on_watcher_appeared, nullptr, item.get(), nullptr);
  // The watch holds a raw pointer and has no destroy notify. build_tray keeps the shared pointer
  // in live_trays, so the pointer stays valid.
  return item;
}

StatusNotifierItem::StatusNotifierItem(ShellHandle shell, TrayBuilder builder,
                                       GDBusConnection* connection)
    : shell_(std::move(shell)),
      builder_(std::move(builder)),
      connection_(connection),
      bus_name_(next_bus_name()) {}

StatusNotifierItem::~StatusNotifierItem() {
  // The watch is stopped first, so no callback can arrive while the object is being torn down.
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  // Menu signal handlers are disconnected before the root is released, so an activation cannot
  // reach a destroyed item.
  for (auto& [menu_item, id] : menu_items_) g_signal_handlers_disconnect_by_data(menu_item, this);
  if (menu_server_) g_object_unref(menu_server_);
  if (menu_root_) g_object_unref(menu_root_);
  if (registration_id_) g_dbus_connection_unregister_object(connection_, registration_id_);
  g_object_unref(connection_);
}

Result<void> StatusNotifierItem::export_item() {
  GError* error = nullptr;
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (!node) return tray_failure("bad interface description", error);
  // The vtable is static because GDBus keeps using it for as long as the registration lasts. There
  // is no property setter: every property is read-only.
  static const GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};
  registration_id_ = g_dbus_connection_register_object(
      connection_, kItemPath, g_dbus_node_info_lookup_interface(node, kItemInterface), &vtable,
      this, nullptr, &error);
  if (registration_id_ == 0) return tray_failure("cannot export the item", error);
  return {};
}

Result<void> StatusNotifierItem::request_name() {
  // These are the standard D-Bus values: the flag not to wait in the queue, and the reply for
  // becoming the primary owner.
  constexpr guint32 kDoNotQueue = 4;
  constexpr guint32 kPrimaryOwner = 1;
  GError* error = nullptr;
  // The call is synchronous and can block the main thread for up to kBusCallTimeoutMs.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", bus_name_.c_str(), kDoNotQueue), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &error);
  if (!reply) return tray_failure("cannot own " + bus_name_, error);
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  // Any reply other than primary owner counts as failure, such as already queued or already
  // existing.
  if (result != kPrimaryOwner) return fail("tray icon: the name " + bus_name_ + " is taken");
  return {};
}

void StatusNotifierItem::export_menu() {
  // A root exists even without a menu, so the Menu property always names a served path.
  menu_root_ = dbusmenu_menuitem_new();
  if (builder_.menu) {
    // Entries come from create_menu, which rejects null items and duplicate identifiers.
    for (const MenuItemRef& entry : builder_.menu->items) {
      DbusmenuMenuitem* item = dbusmenu_menuitem_new();
      dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry->text.c_str());
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry->enabled);
      dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
      g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_item_activated),
                       this);
      dbusmenu_menuitem_child_append(menu_root_, item);
      // The identifier is kept by value, and on_item_activated looks an entry up by its dbusmenu
      // pointer.
      menu_items_.emplace_back(item, entry->id);
      g_object_unref(item);  // the root holds it
    }
  }
  // The server exports the tree at kMenuPath, the path that the Menu property returns.
  menu_server_ = dbusmenu_server_new(kMenuPath);
  dbusmenu_server_set_root(menu_server_, menu_root_);
}

GVariant* StatusNotifierItem::property(const char* name) const {
  const std::string_view n = name;
  if (n == "Category") return g_variant_new_string("ApplicationStatus");
  if (n == "Id") return g_variant_new_string(builder_.id.c_str());
  // PRODUCT_NAME is copied into a std::string so that a NUL-terminated pointer is passed.
  if (n == "Title") return g_variant_new_string(std::string(context::PRODUCT_NAME).c_str());
  if (n == "Status") return g_variant_new_string("Active");
  if (n == "WindowId") return g_variant_new_int32(0);
  if (n == "IconPixmap") return pixmap_array(builder_.icon);
  if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap") return pixmap_array(std::nullopt);
  if (n == "IconThemePath" || n == "IconName" || n == "OverlayIconName" ||
      n == "AttentionIconName" || n == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (n == "ToolTip") {
    // The tooltip carries an icon name, an empty pixmap list, a title and a text. Only the title,
    // taken from builder_.tooltip, is filled.
    return g_variant_new("(s@a(iiay)ss)", "", pixmap_array(std::nullopt), builder_.tooltip.c_str(),
                         "");
  }
  // A host shows the menu on a left click only when the item is a menu.
  if (n == "ItemIsMenu") return g_variant_new_boolean(builder_.menu_on_left_click);
  if (n == "Menu") return g_variant_new_object_path(kMenuPath);
  // Null tells on_get_property to answer with UnknownProperty.
  return nullptr;
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const char*, const char*,
                                              const char*, const char* name, GError** error,
                                              gpointer self) {
  // `read` separates a throw from an unknown name. If property() throws, the guard returns the
  // null fallback and `read` stays false, which gives Failed. An unknown name sets `read` to true
  // and returns null, which gives UnknownProperty.
  bool read = false;
  GVariant* value = guard_callback("tray property failed", nullptr, [&] {
    GVariant* made = static_cast<StatusNotifierItem*>(self)->property(name);
    read = true;
    return made;
  });
  if (!read) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "Property %s not read", name);
  } else if (!value) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  }
  return value;
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                                        const char* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  const std::string_view m = method;
  gint32 x = 0;
  gint32 y = 0;
  // Only these three methods carry `(ii)`. Scroll is answered but otherwise ignored.
  if (m == "Activate" || m == "SecondaryActivate" || m == "ContextMenu") {
    g_variant_get(parameters, "(ii)", &x, &y);
  }
  // The caller gets an empty reply before any handler runs, so it is not kept waiting even if the
  // handler fails.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Activate is the host's left click, SecondaryActivate its middle click and ContextMenu its
  // right click; the host itself shows the menu from the Menu property.
  guard_callback("tray click failed", [&] {
    if (m == "Activate") {
      item->deliver_click(MouseButton::left, x, y);
    } else if (m == "SecondaryActivate") {
      item->deliver_click(MouseButton::middle, x, y);
    } else if (m == "ContextMenu") {
      item->deliver_click(MouseButton::right, x, y);
    }
  });
}

// A host reports a whole click, so the handler gets what a click is: a press, then a release.
void StatusNotifierItem::deliver_click(MouseButton button, int x, int y) {
  // Without a handler nothing is queued.
  if (!builder_.icon_handler) return;
  // The lambda captures the raw `this`; live_trays keeps the item alive past the idle.
  run_from_idle([this, button, x, y] {
    TrayEvent event;
    event.kind = TrayEventKind::click;
    event.button = button;
    event.position = {static_cast<double>(x), static_cast<double>(y)};
    // The host gives no icon geometry, so the rectangle is zero-sized at the click point.
    event.icon_rect = {{static_cast<double>(x), static_cast<double>(y)}, 0, 0};
    event.tray_id = builder_.id;
    // Both states are delivered in the same idle. The handler sees down, then up, with no
    // main-loop turn between them.
    event.state = MouseButtonState::down;
    builder_.icon_handler(shell_, event);
    event.state = MouseButtonState::up;
    builder_.icon_handler(shell_, event);
  });
}

void StatusNotifierItem::on_item_activated(DbusmenuMenuitem* menu_item, guint, gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // This is a linear search by dbusmenu pointer; an item not found here is ignored.
  for (const auto& [entry, id] : item->menu_items_) {
    if (entry == menu_item) {
      return guard_callback("tray menu choice failed", [&] { item->deliver_menu_choice(id); });
    }
  }
}

// The choice may end the process ("quit"), so it is delivered only once the event's reply has
// been written: from an idle (after dbusmenu's method handler returned), then after a flush.
void StatusNotifierItem::deliver_menu_choice(std::string item_id) {
  // Without a menu handler the choice is dropped before anything is queued.
  if (!builder_.menu_handler) return;
  run_from_idle([this, item_id = std::move(item_id)] {
    // The pair is freed by the unique_ptr in the flush callback.
    auto* pending = new std::pair<StatusNotifierItem*, std::string>(this, item_id);
    // The flush writes out pending outgoing messages, including the reply dbusmenu queued, before
    // the handler runs.
    g_dbus_connection_flush(
        connection_, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::pair<StatusNotifierItem*, std::string>> choice(
              static_cast<std::pair<StatusNotifierItem*, std::string>*>(data));
          // A flush error is ignored, and the choice is still delivered.
          g_dbus_connection_flush_finish(G_DBUS_CONNECTION(source), result, nullptr);
          guard_callback("tray menu choice failed", [&] {
            choice->first->builder_.menu_handler(choice->first->shell_, MenuEvent{choice->second});
          });
        },
        pending);
  });
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection* connection, const char*, const char*,
                                             gpointer self) {
  auto* item = static_cast<StatusNotifierItem*>(self);
  // The call is fire-and-forget: it has no reply callback and errors are dropped. It runs on each
  // appearance of the watcher, so a restarted watcher learns the name again.
  g_dbus_connection_call(connection, kWatcherName, "/StatusNotifierWatcher", kWatcherName,
                         "RegisterStatusNotifierItem",
                         g_variant_new("(s)", item->bus_name_.c_str()), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, nullptr, nullptr);
}

}  // namespace vordan::platform::gtk
