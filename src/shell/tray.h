// The tray icon and its menu.
#pragma once

#include "platform/app/shell.h"

namespace vordan::shell {

// Creates the tray icon once; any failure leaves the shell without one, silently. Main thread.
void create_tray(const platform::ShellHandle& shell);

}  // namespace vordan::shell
