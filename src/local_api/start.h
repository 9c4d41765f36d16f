// Starting the local API server beside the shell.
#pragma once

#include "platform/app/shell.h"

namespace vordan::local_api {

// Finds, starts and awaits the server; reports only through the diagnostic log. Main thread.
void start_local_api(const platform::ShellHandle& shell);

}  // namespace vordan::local_api
