#include "local_api/data_dir.h"

#include <optional>

#include "platform/os/environment.h"
#include "platform/os/paths.h"

namespace vordan::local_api {

std::optional<std::string> roaming_app_data_folder() {
  namespace os = platform::os;
  // APPDATA counts whatever its value, as on the system the runtime was designed for.
  if (auto appdata = os::read_env_var_raw("APPDATA")) return appdata;
  if (auto data_home = os::read_env_var_raw("XDG_DATA_HOME"); data_home && !data_home->empty()) {
    return data_home;
  }
  if (auto home = os::read_env_var_raw("HOME"); home && !home->empty()) {
    return os::join_path(os::join_path(*home, ".local"), "share");
  }
  return std::nullopt;
}

std::string local_api_data_dir() {
  namespace os = platform::os;
  std::optional<std::string> base = roaming_app_data_folder();
  return os::join_path(base ? *base : os::temp_folder(), LOCAL_API_DATA_FOLDER);
}

}  // namespace vordan::local_api
