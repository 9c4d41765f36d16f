// The application shell: what every backend (GTK, the test fake) shares, and what it must provide.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/application_context.h"
#include "platform/app/command_call.h"
#include "platform/app/managed_state.h"
#include "platform/app/plugin.h"
#include "platform/app/run_event.h"
#include "platform/app/shell_handle.h"
#include "platform/app/window.h"
#include "platform/error.h"

namespace vordan::platform {

// The exit code of every fatal failure of the start and of the shell's own steps.
inline constexpr int FATAL_EXIT_CODE = 101;

using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;
using SetupHook = std::function<Result<void>(const ShellHandle&)>;
using RunEventHandler = std::function<void(const ShellHandle&, RunEvent&)>;
using MainThreadTask = std::function<void()>;

// What the application builder collects before the application is built.
struct ShellHooks {
  std::vector<WindowEventHandler> window_event_handlers;
  SetupHook setup_hook = [](const ShellHandle&) -> Result<void> { return {}; };
  CommandHandler command_handler = [](CommandCall&&) { return false; };
};

// One running application. The lifecycle (ready sequence, exit sequence, command routing) lives
// here; a backend supplies the event loop, the windows and the posting. Unless a method says
// otherwise it runs on the main thread.
class Shell : public std::enable_shared_from_this<Shell> {
 public:
  Shell(context::ApplicationContext context, ShellHooks hooks, std::vector<std::string> args);
  virtual ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  ShellHandle handle() { return ShellHandle(shared_from_this()); }
  const context::ApplicationContext& context() const { return context_; }
  StateMap& state() { return state_; }
  // This process's arguments, the program path first.
  const std::vector<std::string>& command_line_args() const { return args_; }

  virtual std::optional<WindowRef> find_window(std::string_view label) = 0;
  // Queues a one-shot task on the main loop; tasks run in posting order. Any thread may call.
  // Fails, dropping the task, once the loop has ended.
  virtual Result<void> post_to_main_thread(MainThreadTask task) = 0;
  // The folder the installed program reads its resources from.
  virtual Result<std::string> resource_dir() const = 0;

  // Registers a service on the running application; its initialisation error is returned.
  Result<void> register_plugin(PluginPtr plugin);

  // Queues an orderly exit: the exit run events, the windows' destruction, then the end of the
  // process with `code`. When the request cannot be queued the process ends at once.
  void exit_app(int code);

  // Ends the process at once with `code` after the two exit run events (which stop the local API
  // server); the windows are left alone, as the display may be gone. For fatal failures and a
  // lost display; any thread. When an exit is already under way the process just ends.
  [[noreturn]] void end_process(int code);

  // The start that the setup hook leaves running after it has returned: from
  // defer_until_started to mark_started, command calls and run_when_started tasks wait, and then
  // run in the order they came. Main thread.
  void defer_until_started();
  void mark_started();
  // Runs `task` now, or at mark_started while the start is under way.
  void run_when_started(MainThreadTask task);

  // Routes one command call from a page; every call gets an answer (after the start, when it
  // comes during it).
  void handle_command(CommandCall&& call);

  // Called by the backend: the loop is ready (creates the windows, runs the setup hook, delivers
  // the ready event), and a window event happened.
  void start(RunEventHandler run_event_handler);
  void deliver_window_event(Window& window, WindowEvent& event);

 protected:
  // Runs one task; an exception goes no further than a line "FAILURE: ..." on standard error.
  static void run_task(const MainThreadTask& task, const char* failure);
  // Creates one configured window; an error ends start-up.
  virtual Result<void> create_window(const context::WindowSpec& spec) = 0;
  // Destroys every window at exit; each destruction is delivered as window_destroyed.
  virtual void destroy_windows() = 0;
  // Marks the loop as ended; later posts fail.
  virtual void mark_loop_ended() = 0;

 private:
  void deliver_run_event(RunEventKind kind, int exit_code = 0);
  // Returns only when end_process is under way on another thread.
  void finish_exit(int code);

  context::ApplicationContext context_;
  ShellHooks hooks_;
  std::vector<std::string> args_;
  StateMap state_;
  RunEventHandler run_event_handler_;
  std::vector<PluginPtr> plugins_;
  bool exiting_ = false;
  std::atomic<bool> ending_ = false;  // the exit sequence or end_process is under way
  bool deferring_ = false;
  std::deque<MainThreadTask> deferred_;  // what waits for the start, in order
};

// Managed state by type, reached from a handle (see StateMap).
template <class T>
bool manage_state(const ShellHandle& shell, std::unique_ptr<T> value) {
  return shell->state().manage(std::move(value));
}
template <class T>
T* try_get_state(const ShellHandle& shell) {
  return shell->state().try_get<T>();
}

}  // namespace vordan::platform
