// The shell's own services behind the "plugin:" command names that pass the permission check.
#pragma once

#include "platform/app/command_call.h"

namespace vordan::platform {

class Shell;

// Answers one granted "plugin:<service>|<command>" call: the `app` identity, the `window` queries
// and `set_focus`, start at logon (`autostart`) and notifications (`notification`). A granted
// command that this runtime does not implement is rejected with a text that says so. Main thread.
void answer_service_command(Shell& shell, CommandCall& call);

}  // namespace vordan::platform
