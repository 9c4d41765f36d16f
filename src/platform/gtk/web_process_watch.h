// Keeps a window's page alive: when the web process behind a view ends (a crash, the memory
// limit, a kill), the view gets a new one and loads its window's page again.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace vordan::platform::gtk {

// Watches `view`, the web view of window `label` whose page is `page_uri`, for as long as the
// view lives. Each end is logged with the window and the engine's reason; the page is loaded
// again unless the process has ended three times within a minute, which is logged once and ends
// the reloading. Main thread.
void watch_web_process(WebKitWebView* view, const std::string& label, const std::string& page_uri);

}  // namespace vordan::platform::gtk
