// What a backend provides besides the Shell it makes: the free functions the shell's own code calls
// to build and run the application, its services, its tray and its message box.
//
// Contract: defined by exactly one backend library (the GTK platform in the program, the fake in
// the integration tests); called only from shell/ (and from a backend's own tests). They are bound
// when the program is linked: the shell's library comes before the backend's, the backend's before
// the core's, and nothing below shell/ calls them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/application_context.h"
#include "platform/app/application.h"
#include "platform/app/plugin.h"
#include "platform/app/shell_handle.h"
#include "platform/app/tray.h"
#include "platform/error.h"

namespace vordan::platform {

// --- the application ---

// Lets one instance run per session; a later start hands its arguments and working folder to
// `callback` in the running instance and ends with exit code 0 while the application is built.
PluginPtr single_instance_plugin(SecondInstanceCallback callback);

// Registers the built-in services, initialises the plugins and makes the application.
Result<Application> build_application(ApplicationBuilder builder,
                                      context::ApplicationContext context);

// Runs the event loop on the calling (main) thread; the process ends inside it.
[[noreturn]] void run_application(Application app, RunEventHandler run_event_handler);

// --- the services as plugins ---

// Service "notification". Registering it never waits for the session bus and does not fail
// because there is none: showing a notification then fails with the reason.
PluginPtr notification_plugin();

// Service "autostart": every entry it writes starts this program with exactly `launch_args`.
PluginPtr autostart_plugin(std::vector<std::string> launch_args);

// --- the tray; main thread only ---

Result<MenuItemRef> create_menu_item(const ShellHandle& shell, std::string id, std::string text,
                                     bool enabled, std::optional<std::string> accelerator);
Result<MenuRef> create_menu(const ShellHandle& shell, std::vector<MenuItemRef> items);
// Shows the icon; the handlers run on the main thread, never inside a call from another process.
Result<TrayIconRef> build_tray(const ShellHandle& shell, TrayBuilder builder);

// --- the message box, for the one message the program shows before any window exists ---

// The box flags the program uses; they keep the values of the Windows box.
inline constexpr std::uint32_t kMessageBoxOk = 0x0;
inline constexpr std::uint32_t kMessageBoxIconError = 0x10;
inline constexpr std::uint32_t kMessageBoxTopmost = 0x40000;

// Shows a modal box without an owner window and returns when the user has closed it (with its
// button, Escape or the window's close button). `text` and `caption` are UTF-16, each ended by a
// 0 unit; `flags` are the kMessageBox values. Main thread; it may run before the application is
// built, so the backend sets up its toolkit itself. Without a display it returns at once.
void message_box(const char16_t* text, const char16_t* caption, std::uint32_t flags);

}  // namespace vordan::platform
