// The running process itself.
#pragma once

#include <cstdint>

namespace vordan::platform::os {

std::uint32_t process_id();

// The user the process acts as (the effective user id), the owner of the files it creates.
std::uint32_t effective_user_id();

// Flushes the C and C++ standard streams, then ends the process at once with `code`: no static
// destructors and no atexit handlers run, so other threads that still run cannot trip over
// objects torn down under them. Never returns.
[[noreturn]] void exit_process(int code);

}  // namespace vordan::platform::os
