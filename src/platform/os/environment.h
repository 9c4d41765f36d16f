// The process environment and the few system places the runtime asks for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace vordan::platform::os {

// The account's own temporary folder, as on Windows: lasting, and never another account's.
// - $TMPDIR when it is set and not empty: the user's choice, nothing is checked or created;
// - else, for an account with a cache folder of its own ($XDG_CACHE_HOME when absolute, else
//   $HOME/.cache when HOME is an absolute path to a folder of this account), "vordan-4417-temp"
//   in it, a sibling of the folders WebKit names after the program;
// - else (an account without a home) "/tmp/vordan-4417-<uid>", or, when another account holds
//   that name, a folder "/tmp/vordan-4417-<uid>-XXXXXX" that this account made (an earlier run's
//   is taken again).
// The folder is made with 0700, or taken through claim_private_folder (a link or another
// account's folder is refused, one open to others is closed), and a line on standard error says
// what was refused and where the files go instead. When no folder can be had, the answer is a
// path below /dev/null, where nothing can be created: every writer then fails its own way rather
// than write to a shared place. Never $XDG_RUNTIME_DIR, removed at logout.
// Decided once for an environment, so that all writers of a run agree, and confirmed on each
// call. Cannot fail; any thread may call.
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
