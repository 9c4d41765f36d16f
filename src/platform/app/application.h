// Assembling and running the application. The backend linked into the program (GTK, or the fake
// in the tests) defines build_application, run_application and single_instance_plugin.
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

// --- defined by the backend ---

// Lets one instance run per session; a later start hands its arguments and working folder to
// `callback` in the running instance and ends with exit code 0 while the application is built.
PluginPtr single_instance_plugin(SecondInstanceCallback callback);

// Registers the built-in services, initialises the plugins and makes the application.
Result<Application> build_application(ApplicationBuilder builder,
                                      context::ApplicationContext context);

// Runs the event loop on the calling (main) thread; the process ends inside it.
[[noreturn]] void run_application(Application app, RunEventHandler run_event_handler);

}  // namespace vordan::platform
