// The four commands that take no input and never fail.
#pragma once

#include <string>

namespace vordan::commands {

// "ok".
std::string health_check();
// "marlo:1.2.6".
std::string runtime_version();
// Always false: the program never runs under a translation layer.
bool macos_running_translated();
// The local API server's token from "local-api.token" in the data folder, trimmed of Unicode
// white space; "" when the file is missing, unreadable, not UTF-8, a link, longer than 4096 bytes,
// or in a folder that fails local_api::check_data_folder. Reads afresh every call.
std::string local_api_token();

}  // namespace vordan::commands
