/*
 * Supplies absolute_path on POSIX by reading the current folder with getcwd and joining the
 * relative path onto it.
 */
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/os/paths.h"

namespace vordan::platform::os {
namespace {

std::optional<std::string> current_folder() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    // ERANGE means the buffer was too small, so it doubles from 4096 bytes and retries; any other
    // error gives nothing.
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string absolute_path(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  std::optional<std::string> folder = current_folder();
  if (!folder) return std::string(path);
  if (path.empty() || path == ".") return *folder;
  if (path.starts_with("./")) path.remove_prefix(2);
  return join_path(*folder, path);
}

}  // namespace vordan::platform::os
