// The shell's diagnostic log: one line per start-up and shutdown event, for a person who
// investigates a problem afterwards.
#pragma once

#include <string_view>

namespace vordan::diagnostic_log {

inline constexpr std::string_view SHELL_LOG_FILE = "vordan-marlo-sidecar.log";

// Appends `message` and a line feed to the log in the temporary folder. Every failure is dropped
// silently. Any thread may call; the file is opened and closed for each line.
void log_line(std::string_view message);

}  // namespace vordan::diagnostic_log
