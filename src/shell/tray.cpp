#include "shell/tray.h"

namespace vordan::shell {

void create_tray(const platform::ShellHandle&) {}

}  // namespace vordan::shell
