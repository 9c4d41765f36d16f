// The per-user data folder that the local API server and the command set share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vordan::local_api {

// The folder name below the application-data folder: the product name.
inline constexpr std::string_view LOCAL_API_DATA_FOLDER = "Vordan-4417";

// The roaming application-data folder joined with "Vordan-4417". That folder is $APPDATA when set
// (any value, also empty), else $XDG_DATA_HOME when set and not empty, else $HOME/.local/share
// when HOME is set and not empty; when none of them is there, the temporary folder takes its
// place. Nothing is created or tested: every caller computes the same path from the same
// environment. Any thread may call; it cannot fail.
std::string local_api_data_dir();

// The roaming application-data folder of that rule, or nothing when none of the variables is there.
std::optional<std::string> roaming_app_data_folder();

}  // namespace vordan::local_api
