// Stopping the local API server.
#pragma once

#include <cstdint>

#include "local_api/local_api_child.h"
#include "platform/app/shell.h"

namespace vordan::local_api {

// The exit code asked for the terminated server (the system here ends it with SIGKILL instead).
inline constexpr int STOP_EXIT_CODE = 1;
// How long the stop waits for a terminated child before it lets go of it. A child that SIGKILL
// reached ends well within it.
inline constexpr std::uint64_t STOP_WAIT_LIMIT_MS = 5000;

// Takes the child out of `state`, terminates it, waits for it (bounded), writes
// "[lifecycle] local server child stopped" and releases it. Nothing happens when the state holds
// no child or its mutex is broken; only the first of several stops acts. Never fails.
void stop_local_api(LocalApiChild& state);

// The run-event hook: on run_event_exit_requested and run_event_exit cancels a start still under
// way (LocalApiStart) and stops the server; the exit request is never refused. Main thread, or the
// thread that ends the process on a fatal path.
void handle_run_event(const platform::ShellHandle& shell, platform::RunEvent& event);

}  // namespace vordan::local_api
