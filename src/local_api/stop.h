// Stopping the local API server.
#pragma once

#include "platform/app/shell.h"

namespace vordan::local_api {

// The run-event hook: stops the server on the exit events.
void handle_run_event(const platform::ShellHandle& shell, platform::RunEvent& event);

}  // namespace vordan::local_api
