// The handler of the web client's own native commands.
#pragma once

#include <string>

#include "platform/app/command_args.h"
#include "platform/app/command_call.h"

namespace vordan::commands {

// True when the name is one of the twelve commands (compared byte for byte); the call has then
// been decoded, run and answered before the return. False: the call is released unanswered and
// the shell answers "Command NAME not found". Runs on the thread that delivers calls.
bool dispatch_command(platform::CommandCall&& call);

}  // namespace vordan::commands
