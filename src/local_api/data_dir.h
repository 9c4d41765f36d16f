// The per-user data folder that the local API server and the command set share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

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

// Whether `folder` may hold this account's data files (the token, the terminal id). The local API
// server applies the same rule to the folder it is given:
// - directly in the temporary folder, where another account may have put something first when
//   that folder is shared, the private-folder checks apply: a real folder (a link is refused) of
//   this account, closed to group and others;
// - anywhere else (the account's own application-data folder) a link is followed, as a moved
//   folder is often linked back, and the folder reached must belong to this account.
// A folder that does not exist passes: there is nothing in it to distrust.
platform::Result<void> check_data_folder(std::string_view folder);

// Creates `folder` with its missing parents (the folder itself 0700), then checks it as above.
platform::Result<void> create_data_folder(std::string_view folder);

}  // namespace vordan::local_api
