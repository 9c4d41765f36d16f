#include "context/window_set.h"

namespace vordan::context {

std::vector<WindowSpec> make_window_set(const std::string& product_name) {
  std::vector<WindowSpec> windows;
  windows.reserve(2);

  WindowSpec main;
  main.label = "main";
  main.page = "index.html";
  main.title = product_name;
  main.size = {1440, 900};
  main.min_size = LogicalSize{1200, 720};
  main.center = false;
  main.resizable = true;
  main.visible = false;
  main.transparent = false;
  main.decorations = true;
  main.always_on_top = false;
  main.skip_taskbar = false;
  windows.push_back(std::move(main));

  WindowSpec splash;
  splash.label = "splashscreen";
  splash.page = "assets/electron-splash.html";
  splash.title = product_name;
  splash.size = {700, 400};
  splash.center = true;
  splash.resizable = false;
  splash.visible = true;
  splash.transparent = true;
  splash.decorations = false;
  splash.always_on_top = true;
  splash.skip_taskbar = true;
  windows.push_back(std::move(splash));

  return windows;
}

}  // namespace vordan::context
