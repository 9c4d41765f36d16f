// How window "main" comes forward and goes away.
#pragma once

#include <string>
#include <vector>

#include "platform/app/shell.h"

namespace vordan::shell {

// Shows, unminimizes, maximizes and focuses window "main", ignoring each failure; nothing when
// there is no such window. Main thread.
void show_main_window(const platform::ShellHandle& shell);

// The window-event handler: every event of every window, on the main thread.
void handle_main_window_event(platform::Window& window, platform::WindowEvent& event);

// The single-instance callback: another start of the program was relayed to this one.
void on_second_instance(const platform::ShellHandle& shell, std::vector<std::string> args,
                        std::string working_folder);

}  // namespace vordan::shell
