#include "shell/main_window.h"

namespace vordan::shell {

void show_main_window(const platform::ShellHandle& shell) {
  std::optional<platform::WindowRef> window = platform::find_window(shell, "main");
  if (!window) return;
  // Each result is ignored so that one failure does not stop the next step.
  (void)platform::show_window(**window);
  (void)platform::unminimize_window(**window);
  (void)platform::maximize_window(**window);
  (void)platform::set_window_focus(**window);
  platform::release_window(*window);
}

void handle_main_window_event(platform::Window&, platform::WindowEvent&) {}

void on_second_instance(const platform::ShellHandle&, std::vector<std::string>, std::string) {}

}  // namespace vordan::shell
