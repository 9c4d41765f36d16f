#include "shell/setup_hook.h"

#include <algorithm>

namespace vordan::shell {

bool has_autostart_argument(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return arg == AUTOSTART_ARGUMENT; });
}

platform::Result<void> setup_shell(const platform::ShellHandle&) { return {}; }

}  // namespace vordan::shell
