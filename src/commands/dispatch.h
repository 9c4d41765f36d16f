// The handler of the web client's own native commands.
#pragma once

#include "platform/app/command_call.h"

namespace vordan::commands {

// True when the name is one of the program's commands; the call has then been answered.
bool dispatch_command(platform::CommandCall&& call);

// The same handler in the form the shell calls once per call.
bool dispatch_command_once(platform::CommandCall&& call);

}  // namespace vordan::commands
