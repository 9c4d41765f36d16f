// Run events of the event loop, delivered to the run-event handler on the main thread.
#pragma once

namespace vordan::platform {

enum class RunEventKind {
  run_event_ready,           // windows created and setup hook done
  run_event_exit_requested,  // an exit was requested; carries the exit code
  run_event_exit,            // the event loop is ending
  run_event_other,
};

struct RunEvent {
  RunEventKind kind = RunEventKind::run_event_other;
  int exit_code = 0;
};

}  // namespace vordan::platform
