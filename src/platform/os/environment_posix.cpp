#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/environment.h"
#include "platform/os/system_error.h"
#include "platform/os/unicode.h"

namespace vordan::platform::os {
namespace {

constexpr std::string_view kLinkSuffixOfDeletedFile = " (deleted)";

}  // namespace

Result<std::string> current_exe_path() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::unexpected(errno_error("read /proc/self/exe", errno));
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      // Replaced while running (an upgrade): the kernel marks the old file's name, and the
      // program as installed is whatever now lies at that name. A name that really ends so
      // still has its link.
      struct stat running {};
      if (buffer.ends_with(kLinkSuffixOfDeletedFile) && stat("/proc/self/exe", &running) == 0 &&
          running.st_nlink == 0) {
        buffer.resize(buffer.size() - kLinkSuffixOfDeletedFile.size());
      }
      return buffer;
    }
    // The target may have been cut to the buffer's size: try again with more room.
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> read_env_var_raw(std::string_view name) {
  const std::string key(name);
  const char* value = getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Result<std::string> read_env_var(std::string_view name) {
  std::optional<std::string> value = read_env_var_raw(name);
  std::string subject = "environment variable " + std::string(name);
  if (!value) return fail(subject + ": not present");
  if (!is_valid_utf8(*value)) return fail(subject + ": not valid unicode");
  return std::move(*value);
}

std::string host_name() {
  struct utsname names {};
  if (uname(&names) != 0) return {};
  return names.nodename;
}

}  // namespace vordan::platform::os
