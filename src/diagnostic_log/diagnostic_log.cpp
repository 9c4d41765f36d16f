#include "diagnostic_log/diagnostic_log.h"

#include <string>

#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

namespace vordan::diagnostic_log {

void log_line(std::string_view message) {
  namespace os = platform::os;
  const std::string path = os::join_path(os::temp_folder(), std::string(SHELL_LOG_FILE));
  auto file = os::open_file_for_append(path);
  if (!file) return;
  // One write for the whole line, so lines of concurrent writers never interleave.
  std::string line;
  line.reserve(message.size() + 1);
  line.append(message);
  line.push_back('\n');
  // A line that cannot be written is lost quietly: the log must never stop the program.
  (void)file->write(line);
}

}  // namespace vordan::diagnostic_log
