// Opening a file or an address with the program the desktop associates with it.
#pragma once

#include <string_view>

#include "platform/error.h"

namespace vordan::platform::os {

// The desktop's opener: `xdg-open` looked up on PATH.
inline constexpr std::string_view kDefaultOpener = "xdg-open";

// Starts the opener with `target` as its one argument (no shell, so nothing in `target` is
// interpreted), standard streams on the null device, and lets it run on its own: the result only
// tells whether the opener could be started, never what it did with the target. The child is
// reaped in the background. A target that begins with "-" would read as an option and is refused
// without starting anything. Any thread may call.
Result<void> open_with_default_handler(std::string_view target);

}  // namespace vordan::platform::os
