/*
 * Reloads a web view's page after its web process ends. watch_web_process allocates a Watch
 * holding the window label, the page URI and a ReloadLimit, and ties it to the view's
 * "web-process-terminated" signal. The signal's destroy notifier deletes the Watch, so it lives
 * exactly as long as the connection. On each termination on_terminated builds one log line from
 * the label and the reason. It asks the limit, given the current monotonic time, whether to
 * reload. When allowed, it loads the URI again; otherwise it only logs.
 */
#include "platform/gtk/web_process_watch.h"

#include "diagnostic_log/diagnostic_log.h"
#include "platform/app/reload_limit.h"
#include "platform/callback_guard.h"
#include "platform/os/clock.h"

namespace vordan::platform::gtk {
namespace {

struct Watch {
  std::string label;
  std::string page_uri;
  ReloadLimit limit;
};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "terminated by the runtime";
  }
  // Reached for any reason value the switch does not name, so the log line always has a word.
  return "ended";
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  // Should the reload fail, the window simply stays as it is.
  guard_callback("web process watch failed", [&] {
    auto* watch = static_cast<Watch*>(data);
    const std::string what =
        "[webview] web process of window " + watch->label + " " + reason_text(reason);
    // The limit is judged on the monotonic clock, so a wall-clock jump cannot reopen or extend the
    // window.
    if (watch->limit.allow_reload(os::monotonic_ms())) {
      diagnostic_log::log_line(what + "; page reloaded");
      webkit_web_view_load_uri(view, watch->page_uri.c_str());
    } else {
      diagnostic_log::log_line(what + "; " + std::to_string(ReloadLimit::kEnds) +
                      " ends within a minute, page not reloaded again");
    }
  });
}

}  // namespace

void watch_web_process(WebKitWebView* view, const std::string& label, const std::string& page_uri) {
  auto* watch = new Watch{label, page_uri, {}};
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_terminated), watch,
                        [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); },
                        G_CONNECT_DEFAULT);
}

}  // namespace vordan::platform::gtk
