// The state of a process as /proc tells it, for tests that watch children come and go.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace vordan::testing {

// The state letter of /proc/PID/stat ('Z' for a zombie), or 0 once the process is gone. A process
// can vanish between opening its stat file and reading it (the read then fails with ESRCH): that
// too counts as gone, never as an error.
inline char process_state(std::uint32_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[1024];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  if (n <= 0) return 0;
  const std::string stat(buffer, static_cast<std::size_t>(n));
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

}  // namespace vordan::testing
