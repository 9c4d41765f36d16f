/*
 * Probes a folder for a DRM render node this process can open for reading and writing.
 */
#include "platform/gtk/render_node.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace vordan::platform::gtk {

bool has_usable_render_node(const std::string& folder) {
  std::error_code error;
  // With the error_code overload, a missing folder yields no entries and returns false.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    const int fd = open(entry.path().c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    close(fd);
    return true;
  }
  return false;
}

}  // namespace vordan::platform::gtk
