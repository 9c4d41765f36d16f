#include "commands/dispatch.h"

#include <utility>

namespace vordan::commands {

bool dispatch_command(platform::CommandCall&&) { return false; }

bool dispatch_command_once(platform::CommandCall&& call) { return dispatch_command(std::move(call)); }

}  // namespace vordan::commands
