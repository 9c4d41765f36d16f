#include "local_api/data_dir.h"

#include "platform/os/environment.h"
#include "platform/os/paths.h"

namespace vordan::local_api {

namespace os = platform::os;

std::optional<std::string> roaming_app_data_folder() {
  if (std::optional<std::string> app_data = os::read_env_var_raw("APPDATA")) return app_data;
  std::optional<std::string> xdg = os::read_env_var_raw("XDG_DATA_HOME");
  if (xdg && !xdg->empty()) return xdg;
  if (std::optional<std::string> home = os::read_env_var_raw("HOME")) {
    return os::join_path(*home, ".local/share");
  }
  return std::nullopt;
}

std::string local_api_data_dir() {
  std::optional<std::string> roaming = roaming_app_data_folder();
  return os::join_path(roaming ? *roaming : os::temp_folder(), "Vordan-4417");
}

}  // namespace vordan::local_api
