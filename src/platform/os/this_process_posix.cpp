#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/os/this_process.h"

namespace vordan::platform::os {

std::uint32_t process_id() { return static_cast<std::uint32_t>(getpid()); }

std::uint32_t effective_user_id() { return static_cast<std::uint32_t>(geteuid()); }

// Defined only in a build with LeakSanitizer, whose own check at exit _exit skips.
extern "C" [[gnu::weak]] int __lsan_do_recoverable_leak_check();

void exit_process(int code) {
  std::cout.flush();
  std::cerr.flush();
  if (__lsan_do_recoverable_leak_check) __lsan_do_recoverable_leak_check();
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace vordan::platform::os
