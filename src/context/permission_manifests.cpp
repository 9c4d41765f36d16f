// The thirteen permission manifests of the shell's services, as fixed data.
#include "context/permission_manifests.h"

namespace vordan::context {
namespace {

// Commands in the order the manifest inserts their permissions; default-set members in stored
// order, which is not sorted and must stay as it is.
constexpr std::string_view kAutostartCommands[] = {"disable", "enable", "is_enabled"};
// Autostart has three commands in byte order, and its default set allows all three. Each entry is
// "allow-" plus the command name with "_" written as "-". The set lists enable before disable,
// unlike the command list.
constexpr std::string_view kAutostartDefaultSet[] = {"allow-enable", "allow-disable",
                                                     "allow-is-enabled"};

// Nine entries, one "<row>:default" for each of the nine core:* rows below, listed in an order
// different from those rows. The "core" row has no commands of its own, so this set is all it
// contributes.
constexpr std::string_view kCoreDefaultSet[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

// Fifteen commands. They are not in byte order, because marlo_version comes after
// supports_multiple_windows.
constexpr std::string_view kCoreAppCommands[] = {"app_hide",
                                                 "app_show",
                                                 "bundle_type",
                                                 "default_window_icon",
                                                 "fetch_data_store_identifiers",
                                                 "identifier",
                                                 "name",
                                                 "register_listener",
                                                 "remove_data_store",
                                                 "remove_listener",
                                                 "set_app_theme",
                                                 "set_dock_visibility",
                                                 "supports_multiple_windows",
                                                 "marlo_version",
                                                 "version"};
// Eight of the fifteen. app_hide, app_show, default_window_icon, fetch_data_store_identifiers,
// remove_data_store, set_app_theme and set_dock_visibility are left out of the default set.
constexpr std::string_view kCoreAppDefaultSet[] = {
    "allow-version",         "allow-name",
    "allow-marlo-version",   "allow-identifier",
    "allow-bundle-type",     "allow-register-listener",
    "allow-remove-listener", "allow-supports-multiple-windows"};

// Four event commands, in byte order.
constexpr std::string_view kCoreEventCommands[] = {"emit", "emit_to", "listen", "unlisten"};
// All four event commands, in an order different from the command list.
constexpr std::string_view kCoreEventDefaultSet[] = {"allow-listen", "allow-unlisten", "allow-emit",
                                                     "allow-emit-to"};

// Five image commands, in byte order.
constexpr std::string_view kCoreImageCommands[] = {"from_bytes", "from_path", "new", "rgba",
                                                   "size"};
// Covers all five image commands. It starts with allow-new, although new is third in the command
// list.
constexpr std::string_view kCoreImageDefaultSet[] = {"allow-new", "allow-from-bytes",
                                                     "allow-from-path", "allow-rgba", "allow-size"};

// Twenty-two menu commands, in byte order. "set_as_window_menu" sorts before
// "set_as_windows_menu_for_nsapp" because "_" is below "s".
constexpr std::string_view kCoreMenuCommands[] = {"append",
                                                  "create_default",
                                                  "get",
                                                  "insert",
                                                  "is_checked",
                                                  "is_enabled",
                                                  "items",
                                                  "new",
                                                  "popup",
                                                  "prepend",
                                                  "remove",
                                                  "remove_at",
                                                  "set_accelerator",
                                                  "set_as_app_menu",
                                                  "set_as_help_menu_for_nsapp",
                                                  "set_as_window_menu",
                                                  "set_as_windows_menu_for_nsapp",
                                                  "set_checked",
                                                  "set_enabled",
                                                  "set_icon",
                                                  "set_text",
                                                  "text"};
// All twenty-two menu commands are allowed, so the default set grants every command of this
// manifest.
constexpr std::string_view kCoreMenuDefaultSet[] = {"allow-new",
                                                    "allow-append",
                                                    "allow-prepend",
                                                    "allow-insert",
                                                    "allow-remove",
                                                    "allow-remove-at",
                                                    "allow-items",
                                                    "allow-get",
                                                    "allow-popup",
                                                    "allow-create-default",
                                                    "allow-set-as-app-menu",
                                                    "allow-set-as-window-menu",
                                                    "allow-text",
                                                    "allow-set-text",
                                                    "allow-is-enabled",
                                                    "allow-set-enabled",
                                                    "allow-set-accelerator",
                                                    "allow-set-as-windows-menu-for-nsapp",
                                                    "allow-set-as-help-menu-for-nsapp",
                                                    "allow-is-checked",
                                                    "allow-set-checked",
                                                    "allow-set-icon"};

// Eight path commands, in byte order.
constexpr std::string_view kCorePathCommands[] = {
    "basename", "dirname",   "extname", "is_absolute",
    "join",     "normalize", "resolve", "resolve_directory"};
// All eight path commands are allowed, with resolve-directory listed first and is-absolute last.
constexpr std::string_view kCorePathDefaultSet[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute"};

// Resources has the single command close, and its default set allows it.
constexpr std::string_view kCoreResourcesCommands[] = {"close"};
constexpr std::string_view kCoreResourcesDefaultSet[] = {"allow-close"};

// Twelve tray commands, in byte order. set_icon comes before its two longer variants because it is
// their prefix.
constexpr std::string_view kCoreTrayCommands[] = {"get_by_id",
                                                  "new",
                                                  "remove_by_id",
                                                  "set_icon",
                                                  "set_icon_as_template",
                                                  "set_icon_with_as_template",
                                                  "set_menu",
                                                  "set_show_menu_on_left_click",
                                                  "set_temp_dir_path",
                                                  "set_title",
                                                  "set_tooltip",
                                                  "set_visible"};
// All twelve tray commands are allowed, in an order different from the command list.
constexpr std::string_view kCoreTrayDefaultSet[] = {"allow-new",
                                                    "allow-get-by-id",
                                                    "allow-remove-by-id",
                                                    "allow-set-icon",
                                                    "allow-set-menu",
                                                    "allow-set-tooltip",
                                                    "allow-set-title",
                                                    "allow-set-visible",
                                                    "allow-set-temp-dir-path",
                                                    "allow-set-icon-as-template",
                                                    "allow-set-icon-with-as-template",
                                                    "allow-set-show-menu-on-left-click"};

// Eighteen webview commands, in byte order.
constexpr std::string_view kCoreWebviewCommands[] = {"clear_all_browsing_data",
                                                     "create_webview",
                                                     "create_webview_window",
                                                     "get_all_webviews",
                                                     "internal_toggle_devtools",
                                                     "print",
                                                     "reparent",
                                                     "set_webview_auto_resize",
                                                     "set_webview_background_color",
                                                     "set_webview_focus",
                                                     "set_webview_position",
                                                     "set_webview_size",
                                                     "set_webview_zoom",
                                                     "webview_close",
                                                     "webview_hide",
                                                     "webview_position",
                                                     "webview_show",
                                                     "webview_size"};
// Only four of the eighteen: the list, position and size queries and the devtools toggle.
// Creating, closing, showing, hiding, printing, reparenting, clearing browsing data and every
// set_webview_ command are left out of the default set.
constexpr std::string_view kCoreWebviewDefaultSet[] = {
    "allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
    "allow-internal-toggle-devtools"};

// Seventy-eight window commands, in byte order. "set_max_size" sorts before "set_maximizable"
// because "_" is below "i".
constexpr std::string_view kCoreWindowCommands[] = {"activity_name",
                                                    "available_monitors",
                                                    "center",
                                                    "close",
                                                    "create",
                                                    "current_monitor",
                                                    "cursor_position",
                                                    "destroy",
                                                    "get_all_windows",
                                                    "hide",
                                                    "inner_position",
                                                    "inner_size",
                                                    "internal_toggle_maximize",
                                                    "is_always_on_top",
                                                    "is_closable",
                                                    "is_decorated",
                                                    "is_enabled",
                                                    "is_focused",
                                                    "is_fullscreen",
                                                    "is_maximizable",
                                                    "is_maximized",
                                                    "is_minimizable",
                                                    "is_minimized",
                                                    "is_resizable",
                                                    "is_visible",
                                                    "maximize",
                                                    "minimize",
                                                    "monitor_from_point",
                                                    "outer_position",
                                                    "outer_size",
                                                    "primary_monitor",
                                                    "request_user_attention",
                                                    "scale_factor",
                                                    "scene_identifier",
                                                    "set_always_on_bottom",
                                                    "set_always_on_top",
                                                    "set_background_color",
                                                    "set_badge_count",
                                                    "set_badge_label",
                                                    "set_closable",
                                                    "set_content_protected",
                                                    "set_cursor_grab",
                                                    "set_cursor_icon",
                                                    "set_cursor_position",
                                                    "set_cursor_visible",
                                                    "set_decorations",
                                                    "set_effects",
                                                    "set_enabled",
                                                    "set_focus",
                                                    "set_focusable",
                                                    "set_fullscreen",
                                                    "set_icon",
                                                    "set_ignore_cursor_events",
                                                    "set_max_size",
                                                    "set_maximizable",
                                                    "set_min_size",
                                                    "set_minimizable",
                                                    "set_overlay_icon",
                                                    "set_position",
                                                    "set_progress_bar",
                                                    "set_resizable",
                                                    "set_shadow",
                                                    "set_simple_fullscreen",
                                                    "set_size",
                                                    "set_size_constraints",
                                                    "set_skip_taskbar",
                                                    "set_theme",
                                                    "set_title",
                                                    "set_title_bar_style",
                                                    "set_visible_on_all_workspaces",
                                                    "show",
                                                    "start_dragging",
                                                    "start_resize_dragging",
                                                    "theme",
                                                    "title",
                                                    "toggle_maximize",
                                                    "unmaximize",
                                                    "unminimize"};
// Twenty-eight of the seventy-eight, fourteen rows of two. They are queries of position, size,
// state, monitors, cursor, theme, title and identifiers, plus internal_toggle_maximize. Every set_
// command, and show, hide, close, destroy, create, center, maximize and minimize, are left out.
constexpr std::string_view kCoreWindowDefaultSet[] = {
    "allow-get-all-windows",    "allow-scale-factor",
    "allow-inner-position",     "allow-outer-position",
    "allow-inner-size",         "allow-outer-size",
    "allow-is-fullscreen",      "allow-is-minimized",
    "allow-is-maximized",       "allow-is-focused",
    "allow-is-decorated",       "allow-is-resizable",
    "allow-is-maximizable",     "allow-is-minimizable",
    "allow-is-closable",        "allow-is-visible",
    "allow-is-enabled",         "allow-title",
    "allow-current-monitor",    "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position",    "allow-theme",
    "allow-is-always-on-top",   "allow-activity-name",
    "allow-scene-identifier",   "allow-internal-toggle-maximize"};

// Log has the single command log, and its default set allows it.
constexpr std::string_view kLogCommands[] = {"log"};
constexpr std::string_view kLogDefaultSet[] = {"allow-log"};

// Sixteen notification commands, in byte order. remove_active sorts before request_permission
// because "m" is below "q".
constexpr std::string_view kNotificationCommands[] = {"batch",
                                                      "cancel",
                                                      "check_permissions",
                                                      "create_channel",
                                                      "delete_channel",
                                                      "get_active",
                                                      "get_pending",
                                                      "is_permission_granted",
                                                      "list_channels",
                                                      "notify",
                                                      "permission_state",
                                                      "register_action_types",
                                                      "register_listener",
                                                      "remove_active",
                                                      "request_permission",
                                                      "show"};
// All sixteen commands are allowed. The default-set entries that name commands, from autostart
// through notification, total 3+8+4+5+22+8+1+12+4+28+1+16 = 112, the same count that
// allowed_command_keys holds.
constexpr std::string_view kNotificationDefaultSet[] = {"allow-is-permission-granted",
                                                        "allow-request-permission",
                                                        "allow-notify",
                                                        "allow-register-action-types",
                                                        "allow-register-listener",
                                                        "allow-cancel",
                                                        "allow-get-pending",
                                                        "allow-remove-active",
                                                        "allow-get-active",
                                                        "allow-check-permissions",
                                                        "allow-show",
                                                        "allow-batch",
                                                        "allow-list-channels",
                                                        "allow-delete-channel",
                                                        "allow-create-channel",
                                                        "allow-permission-state"};

// One row per manifest, in the order the context inserts them (also their byte order).
constexpr ManifestRow kManifestRows[] = {
    {"autostart", kAutostartCommands, kAutostartDefaultSet},
    {"core", {}, kCoreDefaultSet},
    {"core:app", kCoreAppCommands, kCoreAppDefaultSet},
    {"core:event", kCoreEventCommands, kCoreEventDefaultSet},
    {"core:image", kCoreImageCommands, kCoreImageDefaultSet},
    {"core:menu", kCoreMenuCommands, kCoreMenuDefaultSet},
    {"core:path", kCorePathCommands, kCorePathDefaultSet},
    {"core:resources", kCoreResourcesCommands, kCoreResourcesDefaultSet},
    {"core:tray", kCoreTrayCommands, kCoreTrayDefaultSet},
    {"core:webview", kCoreWebviewCommands, kCoreWebviewDefaultSet},
    {"core:window", kCoreWindowCommands, kCoreWindowDefaultSet},
    {"log", kLogCommands, kLogDefaultSet},
    {"notification", kNotificationCommands, kNotificationDefaultSet},
};

}  // namespace

// The table has static storage, so the returned span stays valid for the whole program. It yields
// the thirteen rows in the order listed.
std::span<const ManifestRow> permission_manifest_rows() { return kManifestRows; }

}  // namespace vordan::context
