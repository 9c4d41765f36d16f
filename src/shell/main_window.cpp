#include "shell/main_window.h"

namespace vordan::shell {

void handle_main_window_event(platform::Window&, platform::WindowEvent&) {}

void on_second_instance(const platform::ShellHandle&, std::vector<std::string>, std::string) {}

}  // namespace vordan::shell
