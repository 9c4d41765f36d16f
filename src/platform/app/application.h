// Assembling the application. Building and running it are the backend's (backend.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "context/application_context.h"
#include "platform/app/plugin.h"
#include "platform/app/shell.h"
#include "platform/error.h"

namespace vordan::platform {

// The application's definition before it is built; owned by the caller until build_application.
struct ApplicationBuilder {
  std::vector<PluginPtr> plugins;
  ShellHooks hooks;
};

// The built application; run_application hands it the main thread.
struct Application {
  std::shared_ptr<Shell> shell;
};

using SecondInstanceCallback = std::function<void(const ShellHandle&, std::vector<std::string> args,
                                                  std::string working_folder)>;

ApplicationBuilder new_application_builder();
void add_plugin(ApplicationBuilder& builder, PluginPtr plugin);
// Adds a listener for every event of every window.
void set_window_event_handler(ApplicationBuilder& builder, WindowEventHandler handler);
void set_setup_hook(ApplicationBuilder& builder, SetupHook hook);
void set_command_handler(ApplicationBuilder& builder, CommandHandler handler);

}  // namespace vordan::platform
