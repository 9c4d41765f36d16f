#include "shell/main_window.h"

#include "local_api/local_api_child.h"
#include "local_api/stop.h"
#include "shell/setup_hook.h"

namespace vordan::shell {

void show_main_window(const platform::ShellHandle& shell) {
  std::optional<platform::WindowRef> found = shell->find_window(context::MAIN_WINDOW_LABEL);
  if (!found || !*found) return;
  platform::WindowRef window = *found;
  // Each step is tried whatever the previous one gave.
  (void)window->show();
  (void)window->unminimize();
  (void)window->maximize();
  (void)window->set_focus();
  window.reset();
}

void handle_main_window_event(platform::Window& window, platform::WindowEvent& event) {
  if (window.label() != context::MAIN_WINDOW_LABEL) return;
  switch (event.kind) {
    case platform::WindowEventKind::window_close_requested:
      // Closing only hides: the program lives on in the tray.
      if (event.close_request) event.close_request->keep_open();
      // Fails only for a window already destroyed, which is hidden anyway.
      (void)window.hide();
      break;
    case platform::WindowEventKind::window_destroyed:
      if (auto* state = platform::try_get_state<local_api::LocalApiChild>(window.shell())) {
        local_api::stop_local_api(*state);
      }
      break;
    case platform::WindowEventKind::window_other:
      break;
  }
}

void on_second_instance(const platform::ShellHandle& shell, std::vector<std::string> args,
                        std::string /*working_folder*/) {
  // A start at logon while the program runs leaves the window as it is.
  if (has_autostart_argument(args)) return;
  // Only once the start is complete, with the local API server and the tray in place.
  shell->run_when_started([shell] { show_main_window(shell); });
}

}  // namespace vordan::shell
