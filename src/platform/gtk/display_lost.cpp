#include "platform/gtk/display_lost.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <atomic>
#include <cstdio>

#include "platform/callback_guard.h"
#include "platform/os/this_process.h"

namespace vordan::platform::gtk {
namespace {

std::atomic<Shell*> shell_of_display = nullptr;

// Xlib calls it on whichever thread met the broken connection; it must not return.
int on_display_lost(Display* display) {
  // Nothing may be asked of the display any more, so the windows are not destroyed.
  std::fprintf(stderr, "vordan-4417: lost the connection to the display %s; ending\n",
               display != nullptr ? DisplayString(display) : "");
  // Should the exit events fail, the process still ends with the display's code.
  guard_callback("the orderly end without a display failed", [] {
    if (Shell* shell = shell_of_display.load()) shell->end_process(DISPLAY_LOST_EXIT_CODE);
  });
  os::exit_process(DISPLAY_LOST_EXIT_CODE);
}

}  // namespace

void end_in_order_when_display_lost(Shell& shell) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  shell_of_display = &shell;
  XSetIOErrorHandler(on_display_lost);
}

}  // namespace vordan::platform::gtk
