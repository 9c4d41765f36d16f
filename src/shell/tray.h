// The tray icon and its menu.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/app/shell.h"
#include "platform/app/tray.h"

namespace vordan::shell {

inline constexpr std::string_view TRAY_ID = "vordan-tray";
inline constexpr std::string_view TRAY_TOOLTIP =
    "Vordan-4417 \u2014 actif en arri\u00e8re-plan (notifications nouvelles \u00e9coles)";
inline constexpr std::string_view TRAY_SHOW_ID = "show";
inline constexpr std::string_view TRAY_SHOW_TEXT = "Afficher Vordan-4417";
inline constexpr std::string_view TRAY_QUIT_ID = "quit";
inline constexpr std::string_view TRAY_QUIT_TEXT = "Quitter Vordan-4417";

// Creates the tray icon once; any failure leaves the shell without one, silently. Main thread.
void create_tray(const platform::ShellHandle& shell);

// The menu handler: "show" shows window "main", "quit" asks for exit code 0. Main thread.
void handle_tray_menu_event(const platform::ShellHandle& shell, const platform::MenuEvent& event);

// The icon handler: every left-button click event (press or release) shows window "main".
void handle_tray_icon_event(const platform::ShellHandle& shell, const platform::TrayEvent& event);

// The icon image: the context's window icon, else `fallback_png` decoded. A fallback that does
// not decode ends the process: "icone tray par defaut" on standard error, then the exit events
// (the local API server is stopped) and exit code 101.
platform::TrayImage tray_icon_image(const platform::ShellHandle& shell,
                                    std::span<const uint8_t> fallback_png);

// The built-in fallback picture (PNG, 32 x 32, RGBA).
std::span<const uint8_t> builtin_tray_png();

}  // namespace vordan::shell
