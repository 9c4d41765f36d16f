// How window "main" comes forward and goes away.
#pragma once

#include <string>
#include <vector>

#include "platform/app/shell.h"

namespace vordan::shell {

// The window-event handler: every event of every window, on the main thread.
void handle_main_window_event(platform::Window& window, platform::WindowEvent& event);

// The single-instance callback: another start of the program was relayed to this one.
void on_second_instance(const platform::ShellHandle& shell, std::vector<std::string> args,
                        std::string working_folder);

}  // namespace vordan::shell
