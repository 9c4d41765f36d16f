// The program's windows, as the shell creates them when the event loop is ready.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vordan::context {

// The labels by which the shell finds its two windows; compared as exact texts.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view SPLASH_WINDOW_LABEL = "splashscreen";

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
};

// One window's settings; sizes and positions in logical pixels. Settings the shell knows but this
// program leaves at the shell's default have no field here.
struct WindowSpec {
  std::string label;
  bool create_at_start = true;
  std::string page;  // path inside the bundle, relative, no leading "/"
  std::string title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  std::optional<LogicalSize> max_size;
  std::optional<LogicalPosition> position;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool decorations = true;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool drag_drop_enabled = true;
  bool link_previews = true;
  bool autofill = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool javascript_disabled = false;
};

// "main" then "splashscreen"; each title is its own copy of `product_name`.
std::vector<WindowSpec> make_window_set(const std::string& product_name);

}  // namespace vordan::context
