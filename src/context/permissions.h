// Command permissions of the shell's services.
#pragma once

namespace vordan::context {

// The data of the shell's permission check; built once by build_application_context.
struct PermissionAuthority {};

}  // namespace vordan::context
