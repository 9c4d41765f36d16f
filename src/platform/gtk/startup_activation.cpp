#include "platform/gtk/startup_activation.h"

#include <gdk/gdkx.h>

#include <charconv>
#include <cstdlib>
#include <utility>

namespace vordan::platform::gtk {
namespace {

// The id of the relayed start being handled; main thread only.
std::string& current_id() {
  static std::string id;
  return id;
}

}  // namespace

std::string startup_id_of_this_start() {
  const char* id = std::getenv("DESKTOP_STARTUP_ID");
  if (id == nullptr || !g_utf8_validate(id, -1, nullptr)) return "";
  return id;
}

std::uint32_t startup_id_time(std::string_view id) {
  const std::size_t at = id.rfind("_TIME");
  if (at == std::string_view::npos) return 0;
  const std::string_view digits = id.substr(at + 5);
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  if (error != std::errc() || end == digits.data()) return 0;
  return time;
}

RelayedStart::RelayedStart(std::string id) { current_id() = std::move(id); }

RelayedStart::~RelayedStart() { current_id().clear(); }

void prepare_window_for_relayed_start(GtkWindow* window) {
  const std::string& id = current_id();
  if (id.empty()) return;
  if (id.starts_with("_TIME")) {
    // Only a time, made up by a launcher: no start to match, so GTK would present the window
    // itself; the user time alone is set.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    const std::uint32_t time = startup_id_time(id);
    if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk) && time != 0) {
      gdk_x11_window_set_user_time(gdk, time);
    }
    return;
  }
  // Sets the user time and the window's startup id; the start's feedback ends at the map (or at
  // once for a window that is already mapped).
  gtk_window_set_startup_id(window, id.c_str());
}

std::uint32_t presentation_time() {
  const std::uint32_t time = startup_id_time(current_id());
  return time != 0 ? time : GDK_CURRENT_TIME;
}

}  // namespace vordan::platform::gtk
