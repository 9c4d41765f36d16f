// The process environment and the few system places the runtime asks for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace vordan::platform::os {

// $TMPDIR when it is set and not empty, else "/tmp". Nothing is checked or created.
std::string temp_folder();

// The full path of the running program file (the target of /proc/self/exe), or an error.
Result<std::string> current_exe_path();

// The variable's value as UTF-8 text. Fails when the variable is unset or its value is not valid
// UTF-8; an empty value is a value.
Result<std::string> read_env_var(std::string_view name);

// The variable's value as bytes, or nothing when it is unset; an empty value is a value.
std::optional<std::string> read_env_var_raw(std::string_view name);

// The kernel's host name (uname nodename); empty when it cannot be read.
std::string host_name();

}  // namespace vordan::platform::os
