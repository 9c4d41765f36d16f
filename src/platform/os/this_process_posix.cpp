#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/os/this_process.h"

namespace vordan::platform::os {

std::uint32_t process_id() { return static_cast<std::uint32_t>(getpid()); }

std::uint32_t effective_user_id() { return static_cast<std::uint32_t>(geteuid()); }

void exit_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace vordan::platform::os
