// Starting a child that the kernel ends when this process ends (internal to the POSIX process
// unit). posix_spawn cannot ask for the parent's death signal, so these children are forked by
// hand; and as the kernel sends that signal when the forking *thread* ends, they are all forked
// by one thread that lives as long as the process.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/os/process.h"

namespace vordan::platform::os::detail {

// Everything the forked child needs, prepared beforehand: between the fork and the exec only
// async-signal-safe calls are made.
struct ChildImage {
  std::vector<std::string> programs;  // tried in order, as posix_spawnp tries the PATH folders
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  std::optional<std::string> dir;
  Stdio child_stdin = Stdio::inherit;
  Stdio child_stdout = Stdio::inherit;
  Stdio child_stderr = Stdio::inherit;
};

// The programs to try for `program`: itself when it holds a slash, else each PATH folder joined
// with it (PATH of this process; "/bin:/usr/bin" when unset; an empty entry is the current one).
std::vector<std::string> program_candidates(const std::string& program);

// Starts the child tied to this process. 0 and `*pid` on success, else the error number of what
// kept the program from being started (the failed child has been reaped). ENOSYS when the
// forking thread cannot be had; the caller then starts the child another way.
int spawn_tied(const ChildImage& image, pid_t* pid);

}  // namespace vordan::platform::os::detail
