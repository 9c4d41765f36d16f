#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/system_error.h"
#include "platform/os/unicode.h"

namespace vordan::platform::os {
namespace {

constexpr std::string_view kOwnTempFolder = "vordan-4417";
constexpr std::string_view kLinkSuffixOfDeletedFile = " (deleted)";

// The XDG rules ignore a relative value.
std::optional<std::string> absolute_variable(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// After su or sudo the variable may still name the other account's folder: it counts only when
// it is this account's own and closed to everybody else.
bool is_own_runtime_folder(const std::string& folder) {
  struct stat status {};
  return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == geteuid() && (status.st_mode & 077) == 0 &&
         faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

std::string temp_folder() {
  const char* value = getenv("TMPDIR");
  if (value != nullptr && *value != '\0') return value;
  if (std::optional<std::string> runtime = absolute_variable("XDG_RUNTIME_DIR");
      runtime && is_own_runtime_folder(*runtime)) {
    return *runtime;
  }
  // No other account can make this one first; /tmp is only for an account without a home.
  std::optional<std::string> cache = absolute_variable("XDG_CACHE_HOME");
  if (!cache) {
    // A home that does not exist is not made here.
    std::optional<std::string> home = absolute_variable("HOME");
    Result<FileMetadata> there = home ? file_metadata(*home) : fail("no home");
    if (there && there->is_folder) cache = join_path(*home, ".cache");
  }
  if (cache) {
    std::string own = join_path(*cache, kOwnTempFolder);
    if (create_private_folder(own)) return own;
  }
  std::string shared = "/tmp/" + std::string(kOwnTempFolder) + "-" + std::to_string(geteuid());
  // Answered even when it cannot be made: each user of the folder meets and reports the failure.
  (void)create_private_folder(shared);
  return shared;
}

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
