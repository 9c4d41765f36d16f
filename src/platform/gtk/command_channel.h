// The command channel between pages and the shell: a bridge script injected into every frame of
// every web view, and the "ipc" URI scheme its calls are posted to.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace vordan::platform::gtk {

class GtkShell;

// Connects `view`, the web view of window `label`, to the shell's command routing. The first
// call for a WebKit context registers the "ipc" scheme on it and draws the channel key (16 bytes
// of the system's random source, hex); later views of the same context share both. Every call
// must carry the key; the calling frame's origin is taken from the engine's Origin header and
// the window from the web view the request came from. Main thread; call before the view loads.
void attach_command_channel(GtkShell& shell, WebKitWebView* view, const std::string& label);

}  // namespace vordan::platform::gtk
