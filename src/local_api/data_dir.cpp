/*
 * Derives the per-user data folder from APPDATA, XDG_DATA_HOME or HOME, falling back to the
 * temporary folder, and checks or creates it. Checking and creating both branch on in_temp_folder:
 * a folder directly in the temporary folder gets the private-folder rules, and any other folder
 * must be a folder owned by the effective user. Creation checks afterwards, so an existing tree of
 * another account still fails.
 */
#include "local_api/data_dir.h"

#include <optional>

#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/this_process.h"
#include "platform/os/unicode.h"

namespace vordan::local_api {
namespace {

namespace os = platform::os;

// Compares absolute paths, so a relative folder counts too; only the direct parent is compared, so
// a deeper folder does not count.
bool in_temp_folder(std::string_view folder) {
  std::optional<std::string> parent = os::parent_folder(os::absolute_path(folder));
  return parent && os::paths_equal(*parent, os::absolute_path(os::temp_folder()));
}

platform::Result<void> check_own_folder(std::string_view folder) {
  platform::Result<os::FileMetadata> reached = os::file_metadata(folder);
  if (!reached) return std::unexpected(reached.error());
  if (!reached->is_folder) return platform::fail(os::lossy_text(folder) + " is not a folder");
  if (reached->owner_uid != os::effective_user_id()) {
    return platform::fail(os::lossy_text(folder) + " belongs to another user");
  }
  return {};
}

}  // namespace

std::optional<std::string> roaming_app_data_folder() {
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
  std::optional<std::string> base = roaming_app_data_folder();
  // With none of the variables set, the folder sits directly in the temporary folder, where the
  // private-folder rules then apply.
  return os::join_path(base ? *base : os::temp_folder(), LOCAL_API_DATA_FOLDER);
}

platform::Result<void> check_data_folder(std::string_view folder) {
  if (platform::Result<os::FileMetadata> there = os::link_metadata(folder); !there) {
    // Only a missing path passes unchecked; any other failure to read it is returned as is.
    if (there.error().kind == platform::ErrorKind::not_found) return {};
    return std::unexpected(there.error());
  }
  if (in_temp_folder(folder)) return os::check_private_folder(folder);
  return check_own_folder(folder);
}

platform::Result<void> create_data_folder(std::string_view folder) {
  if (in_temp_folder(folder)) return os::create_private_folder(folder);
  if (platform::Result<void> made = os::create_folder_tree(folder, 0700); !made) return made;
  return check_own_folder(folder);
}

}  // namespace vordan::local_api
