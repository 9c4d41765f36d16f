#include "context/window_set.h"

#include <optional>
#include <string_view>

namespace vordan::context {
namespace {

// The settings in which the two windows differ; every other one keeps WindowSpec's default.
struct WindowRow {
  std::string_view label;
  std::string_view page;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  bool center, resizable, visible, transparent, decorations, always_on_top, skip_taskbar;
};

// label, page, size, minimum size;
// centred, resizable, visible, transparent, native frame, always on top, left out of the taskbar
// clang-format off
const WindowRow kWindows[] = {
    {MAIN_WINDOW_LABEL, "index.html", {1440, 900}, LogicalSize{1200, 720},
     false, true, false, false, true, false, false},
    {SPLASH_WINDOW_LABEL, "assets/electron-splash.html", {700, 400}, std::nullopt,
     true, false, true, true, false, true, true},
};
// clang-format on

}  // namespace

std::vector<WindowSpec> make_window_set(const std::string& product_name) {
  std::vector<WindowSpec> windows;
  for (const WindowRow& row : kWindows) {
    WindowSpec& spec = windows.emplace_back();
    spec.label = row.label;
    spec.page = row.page;
    spec.title = product_name;
    spec.size = row.size;
    spec.min_size = row.min_size;
    spec.center = row.center;
    spec.resizable = row.resizable;
    spec.visible = row.visible;
    spec.transparent = row.transparent;
    spec.decorations = row.decorations;
    spec.always_on_top = row.always_on_top;
    spec.skip_taskbar = row.skip_taskbar;
  }
  return windows;
}

}  // namespace vordan::context
