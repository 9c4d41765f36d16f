// The per-user data folder the local API server and the command set share.
#pragma once

#include <optional>
#include <string>

namespace vordan::local_api {

// The roaming application-data folder: $APPDATA when set (any value, empty included), else
// $XDG_DATA_HOME when set and not empty, else $HOME/.local/share when HOME is set; nothing
// otherwise. Creates nothing. Any thread.
std::optional<std::string> roaming_app_data_folder();

// The roaming application-data folder joined with "Vordan-4417", else the temporary folder
// joined with it. Cannot fail; creates nothing. Any thread.
std::string local_api_data_dir();

}  // namespace vordan::local_api
