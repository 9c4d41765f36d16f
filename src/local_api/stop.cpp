#include "local_api/stop.h"

#include <utility>

#include "diagnostic_log/diagnostic_log.h"
#include "local_api/local_api_start.h"

namespace vordan::local_api {

LocalApiChild::~LocalApiChild() {
  try {
    stop_local_api(*this);
  } catch (...) {
    // A destructor must not throw; the child is released with the value all the same.
  }
}

void stop_local_api(LocalApiChild& state) {
  namespace os = platform::os;
  LocalApiChild::Guard guard = state.lock();
  if (guard.broken()) return;
  std::optional<os::Child> child = std::exchange(guard.child(), std::nullopt);
  if (!child) return;
  // A child that has already ended refuses the kill; the wait below then returns at once.
  (void)os::kill_process(*child, STOP_EXIT_CODE);
  platform::Result<std::optional<os::ExitStatus>> waited =
      os::wait_process_for(*child, STOP_WAIT_LIMIT_MS);
  if (waited && !*waited) {
    // Only a process stuck in the kernel outlives SIGKILL this long; it is reaped once it ends.
    diagnostic_log::log_line("[lifecycle] local server child did not end after the stop, released");
  } else {
    diagnostic_log::log_line("[lifecycle] local server child stopped");
  }
  os::release_child(std::move(*child));
}

void handle_run_event(const platform::ShellHandle& shell, platform::RunEvent& event) {
  if (event.kind != platform::RunEventKind::run_event_exit_requested &&
      event.kind != platform::RunEventKind::run_event_exit) {
    return;
  }
  // A start still under way is cancelled first: the child it is launching is then stopped, or
  // has already been handed over and is stopped below.
  local_api_start(shell).cancel();
  if (LocalApiChild* state = platform::try_get_state<LocalApiChild>(shell)) stop_local_api(*state);
}

}  // namespace vordan::local_api
