// The process environment and the few system places the runtime asks for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace vordan::platform::os {

// The account's own temporary folder, as on Windows, never the shared /tmp itself:
// - $TMPDIR when it is set and not empty (nothing is checked or created);
// - else $XDG_RUNTIME_DIR when it is an absolute folder of the current user that only that user
//   can enter and write;
// - else the runtime's own private folder: "vordan-4417" in the account's cache folder
//   ($XDG_CACHE_HOME when absolute, else $HOME/.cache when HOME is an absolute path to an
//   existing folder), or, without one or when that folder cannot be had, "/tmp/vordan-4417-<uid>".
//   It is made with 0700 when missing and taken only when it passes the private-folder checks
//   (create_private_folder). When even the last one is refused (another account made it first)
//   its path is still the answer: whatever is put in it then fails its own checks.
// Cannot fail; any thread may call.
std::string temp_folder();

// The full path of the running program file as installed (the target of /proc/self/exe, without
// the " (deleted)" mark the kernel adds when the file was replaced or removed while running), or
// an error. After a removal nothing may be left at that path.
Result<std::string> current_exe_path();

// The variable's value as UTF-8 text. Fails when the variable is unset or its value is not valid
// UTF-8; an empty value is a value.
Result<std::string> read_env_var(std::string_view name);

// The variable's value as bytes, or nothing when it is unset; an empty value is a value.
std::optional<std::string> read_env_var_raw(std::string_view name);

// The kernel's host name (uname nodename); empty when it cannot be read.
std::string host_name();

}  // namespace vordan::platform::os
