/*
 * Runs the whole start in order: the web-view runtime check, then an application builder wired
 * with the single-instance callback, the window-event handler, the setup hook and the command
 * dispatcher. The application context is built on a big-stack thread and moved into the
 * application, which is then run with the local API's run-event handler. Any failure to start that
 * thread, build the context or build the application prints one line to standard error and exits
 * with the fatal code.
 */
#include "shell/run.h"

#include <cstdio>
#include <string>
#include <utility>

#include "commands/dispatch.h"
#include "local_api/stop.h"
#include "platform/app/application.h"
#include "platform/app/backend.h"
#include "platform/os/this_process.h"
#include "platform/os/threads.h"
#include "shell/main_window.h"
#include "shell/setup_hook.h"
#include "shell/webview_runtime.h"

namespace vordan::shell {
namespace {

// Marked noreturn, so callers go on using the checked value right after the check, with no else
// branch.
[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  platform::os::exit_process(platform::FATAL_EXIT_CODE);
}

}  // namespace

context::ApplicationContext create_context_on_thread(const context::WebClientBundle& bundle,
                                                     ContextFactory factory) {
  // The bundle is captured by reference; this is sound only because the join below waits for the
  // thread before the function returns.
  auto thread = platform::os::spawn_thread(
      CONTEXT_STACK_SIZE, [&bundle, factory] { return factory(bundle); });
  if (!thread) fatal("unable to create thread with 8MiB stack: " + thread.error().message);
  auto joined = platform::os::join_thread(std::move(*thread));
  // Two failures end here: the join itself failing, or the factory returning an error result.
  if (!joined || !*joined) fatal("the generated Marlo `Context` panicked during creation");
  return std::move(**joined);
}

void run() {
  // Runs before the builder exists, so the installer or the error box comes before any window.
  ensure_webview_runtime();

  platform::ApplicationBuilder builder = platform::new_application_builder();
  platform::add_plugin(builder, platform::single_instance_plugin(on_second_instance));
  platform::set_window_event_handler(builder, handle_main_window_event);
  platform::set_setup_hook(builder,
                           [](const platform::ShellHandle& shell) { return setup_shell(shell); });
  platform::set_command_handler(builder, commands::dispatch_command);

  // Lives in run's frame, so it outlasts the context thread that reads it.
  context::WebClientBundle bundle = context::generated_web_client_bundle();
  context::ApplicationContext ctx =
      create_context_on_thread(bundle, context::build_application_context);

  auto app = platform::build_application(std::move(builder), std::move(ctx));
  if (!app) fatal("error while building marlo application: " + app.error().message);

  platform::run_application(std::move(*app), local_api::handle_run_event);
}

}  // namespace vordan::shell
