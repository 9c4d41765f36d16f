// The keys of the shell's service commands that window "main" may call.
#pragma once

#include <span>
#include <string_view>

namespace vordan::context {

// The 112 keys ("plugin:<service>|<command>") in ascending byte order. A fixed table on purpose:
// the grants are not derived from the manifests at run time. Static data; safe from any thread.
std::span<const std::string_view> allowed_command_keys();

}  // namespace vordan::context
