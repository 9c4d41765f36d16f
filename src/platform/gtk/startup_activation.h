// The startup-notification id of a second start, carried to the running instance so that it
// presents "main" with the time of the user's action that made the start. Window managers with
// focus-stealing prevention (mutter, KWin) refuse to raise a window for an older time, and grant
// it for that one; the current time at the running instance is not the user's.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vordan::platform::gtk {

// The key of the relayed id in the CommandLine call's platform data (GApplication's own).
inline constexpr const char* kStartupIdKey = "desktop-startup-id";

// This start's startup-notification id: DESKTOP_STARTUP_ID when it is set and valid UTF-8,
// else empty.
std::string startup_id_of_this_start();

// The user time an id carries ("..._TIME<milliseconds>", as launchers write it), or 0.
std::uint32_t startup_id_time(std::string_view id);

// Main thread. While it lives, windows are shown and focused for the relayed start with `id`
// (empty: none, the windows behave as without it).
class RelayedStart {
 public:
  explicit RelayedStart(std::string id);
  ~RelayedStart();
  RelayedStart(const RelayedStart&) = delete;
  RelayedStart& operator=(const RelayedStart&) = delete;
};

// Main thread, just before `window` is shown: hands it the relayed start's id and user time, so
// the window manager matches it to that start and ends the start's busy feedback once it maps.
void prepare_window_for_relayed_start(GtkWindow* window);

// The time to present a window with: the relayed start's user time, else GDK_CURRENT_TIME.
std::uint32_t presentation_time();

}  // namespace vordan::platform::gtk
