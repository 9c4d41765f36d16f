// How window "main" comes forward and goes away.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "context/window_set.h"
#include "platform/app/shell.h"

namespace vordan::shell {

// Shows, unminimizes, maximizes and focuses window "main", in that order, ignoring each failure;
// nothing when there is no such window. Main thread.
void show_main_window(const platform::ShellHandle& shell);

// The window-event handler: every event of every window, on the main thread. For window "main"
// a close request is answered with keep-open and the window hides; its destruction stops the
// local API server. Other windows and events are left alone.
void handle_main_window_event(platform::Window& window, platform::WindowEvent& event);

// The single-instance callback: another start of the program was relayed to this one. Brings
// window "main" forward unless the new start carries "--autostart"; while the setup hook's start
// is still under way, once it has finished. Main thread.
void on_second_instance(const platform::ShellHandle& shell, std::vector<std::string> args,
                        std::string working_folder);

}  // namespace vordan::shell
