// Ending the program in order when its X display goes away, as a logout ends an X session.
//
// GDK's handler of a broken X connection ends the process at once with code 1, so no exit event
// ran and the local API server stayed behind. This one runs the exit events first (the one stop
// line of the server), then ends with the same code. Can go if GDK ever reports the loss instead.
// On other display systems GDK ends the process by itself; the server's kernel tie ends it then.
#pragma once

#include "platform/app/shell.h"

namespace vordan::platform::gtk {

// The exit code of a program whose display went away, as GDK gives it.
inline constexpr int DISPLAY_LOST_EXIT_CODE = 1;

// Installs the handler for the default display, when it is an X display. `shell` must live until
// the process ends. Main thread, after the display was opened.
void end_in_order_when_display_lost(Shell& shell);

}  // namespace vordan::platform::gtk
