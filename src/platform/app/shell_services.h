// The shell's own services behind the "plugin:" command names that pass the permission check.
#pragma once

#include "platform/app/command_call.h"

namespace vordan::platform {

class Shell;

// Answers one granted "plugin:<service>|<command>" call. Queries of the `app` and `window`
// services and `window|set_focus` are answered here; a granted command that this runtime does not
// implement is rejected with a text that says so. Main thread.
void answer_service_command(Shell& shell, CommandCall& call);

}  // namespace vordan::platform
