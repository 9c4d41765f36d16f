/*
 * Runs the lifecycle shared by every backend. start creates the configured windows, sets up the
 * assets, runs the setup hook and delivers the ready event. handle_command checks a call's
 * permission, then routes it to the shell's services or to the application's handler. While
 * deferring_ is set, command calls and run_when_started tasks wait in deferred_, and mark_started
 * runs them in order. The atomic ending_ lets only the first of finish_exit and end_process
 * deliver the exit run events.
 */
#include "platform/app/shell.h"

#include <cstdio>
#include <string>
#include <utility>

#include "platform/app/permission_check.h"
#include "platform/app/shell_services.h"
#include "platform/callback_guard.h"
#include "platform/os/this_process.h"

namespace vordan::platform {
namespace {

// Any failure during start prints one line on standard error and ends the process with
// FATAL_EXIT_CODE; this function does not return.
[[noreturn]] void fail_setup(const std::string& message) {
  std::fprintf(stderr, "Failed to setup app: %s\n", message.c_str());
  os::exit_process(FATAL_EXIT_CODE);
}

}  // namespace

Shell::Shell(context::ApplicationContext context, ShellHooks hooks, std::vector<std::string> args)
    : context_(std::move(context)), hooks_(std::move(hooks)), args_(std::move(args)) {}

Shell::~Shell() = default;

Result<void> Shell::register_plugin(PluginPtr plugin) {
  // The plugin is kept only when initialize succeeds; on failure it is destroyed when `plugin`
  // goes out of scope.
  if (auto r = plugin->initialize(handle()); !r) return r;
  plugins_.push_back(std::move(plugin));
  return {};
}

void Shell::start(RunEventHandler run_event_handler) {
  run_event_handler_ = std::move(run_event_handler);
  // The windows marked for start-up exist before the setup hook runs. A failed creation ends the
  // process before the hook is reached.
  for (const context::WindowSpec& spec : context_.configuration.windows) {
    if (!spec.create_at_start) continue;
    if (auto r = create_window(spec); !r) fail_setup(r.error().message);
  }
  context::setup_assets(context_.bundle);
  if (auto r = hooks_.setup_hook(handle()); !r) fail_setup(r.error().message);
  deliver_run_event(RunEventKind::run_event_ready);
}

void Shell::deliver_window_event(Window& window, WindowEvent& event) {
  for (const WindowEventHandler& handler : hooks_.window_event_handlers) handler(window, event);
}

void Shell::deliver_run_event(RunEventKind kind, int exit_code) {
  if (!run_event_handler_) return;
  RunEvent event{kind, exit_code};
  run_event_handler_(handle(), event);
}

void Shell::defer_until_started() { deferring_ = true; }

void Shell::mark_started() {
  deferring_ = false;
  while (!deferred_.empty()) {
    MainThreadTask task = std::move(deferred_.front());
    deferred_.pop_front();
    // One failure must not keep the later calls unanswered.
    run_task(task, "deferred task failed");
  }
}

void Shell::run_task(const MainThreadTask& task, const char* failure) {
  guard_callback(failure, task);
}

void Shell::run_when_started(MainThreadTask task) {
  if (deferring_) {
    deferred_.push_back(std::move(task));
  } else {
    task();
  }
}

void Shell::handle_command(CommandCall&& call) {
  if (deferring_) {
    // std::function needs a copyable callable, and the shared_ptr makes the lambda copyable. At
    // mark_started the call comes back here with deferring_ cleared.
    auto waiting = std::make_shared<CommandCall>(std::move(call));
    deferred_.push_back([this, waiting] { handle_command(std::move(*waiting)); });
    return;
  }
  // A shared responder is taken before `call` can be moved away, so a refusal or an unknown name
  // still gets an answer.
  Responder fallback = call.reply.share();
  const std::string name = call.name;
  // The check covers "plugin:" names and every call from another origin; the program's own
  // commands from its own pages pass unchecked.
  const CommandCaller caller{
      call.from_local_origin ? context::ExecutionContext::kLocal
                             : context::ExecutionContext::kRemote,
      call.window_label, call.window_label};
  if (auto granted = check_command_permission(context_.permissionAuthority, name, caller);
      !granted) {
    fallback.reject(granted.error().message);
    return;
  }
  if (name.starts_with("plugin:")) {
    answer_service_command(*this, call);
    return;
  }
  // command_handler returns false for a name it does not handle; the default hook handles none.
  if (!hooks_.command_handler(std::move(call))) {
    fallback.reject("Command " + name + " not found");
  }
}

void Shell::exit_app(int code) {
  // exiting_ makes later exit_app calls do nothing, so only one finish task is ever queued.
  if (exiting_) return;
  exiting_ = true;
  // A weak reference: the queued task must not keep the shell alive by itself.
  std::weak_ptr<Shell> weak = weak_from_this();
  auto finish = [weak, code] {
    if (auto self = weak.lock()) self->finish_exit(code);
  };
  // Once the loop has ended, the post fails and the process ends at once through end_process.
  if (!post_to_main_thread(finish)) end_process(code);
}

void Shell::end_process(int code) {
  // A caller that finds an exit already under way skips the exit events and ends the process right
  // away.
  if (ending_.exchange(true)) os::exit_process(code);
  deliver_run_event(RunEventKind::run_event_exit_requested, code);
  deliver_run_event(RunEventKind::run_event_exit, code);
  mark_loop_ended();
  os::exit_process(code);
}

void Shell::finish_exit(int code) {
  // end_process is under way on another thread and ends the process.
  if (ending_.exchange(true)) return;
  deliver_run_event(RunEventKind::run_event_exit_requested, code);
  destroy_windows();
  deliver_run_event(RunEventKind::run_event_exit, code);
  mark_loop_ended();
  os::exit_process(code);
}

}  // namespace vordan::platform
