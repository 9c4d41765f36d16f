// The shell's permission check of command calls from web pages.
#pragma once

#include <string_view>

#include "context/permissions.h"
#include "platform/error.h"

namespace vordan::platform {

// One command call as the check sees it. `origin` is kLocal when the calling page is one of the
// application's own pages (served from the embedded web client), kRemote otherwise.
struct CommandCaller {
  context::ExecutionContext origin = context::ExecutionContext::kRemote;
  std::string_view windowLabel;
  std::string_view webviewLabel;
};

// Decides whether `command` may run. The check applies to names that begin with "plugin:", to
// every call from a remote origin, and to every call when the authority's application-command
// flag is set; such a call needs a grant in the allowed map whose execution context is the
// caller's origin and one of whose window or web-view patterns matches the caller's label, and
// no matching grant in the denied map. A refused call gets "Command <name> not allowed by ACL"
// with the name as called. Calls the check does not apply to pass. Pure; any thread.
//
// Grants for remote origins would also have to match the page's address, which is not part of
// the caller here, so they never grant (this program has none).
Result<void> check_command_permission(const context::PermissionAuthority& authority,
                                      std::string_view command, const CommandCaller& caller);

}  // namespace vordan::platform
