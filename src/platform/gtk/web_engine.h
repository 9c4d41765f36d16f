// The web engine shared by every window: one WebKit context with the application's URI schemes,
// and one web view per window, each with a user-content manager of its own.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "context/security_policies.h"
#include "context/web_client_bundle.h"
#include "context/window_set.h"

namespace vordan::platform::gtk {

class GtkShell;

// The origin of every page of the application.
inline constexpr const char* kAssetScheme = "vordan";
inline constexpr const char* kAssetOrigin = "vordan://localhost";

// Answers one request of the asset scheme from `bundle` (the page policy from `settings`). The
// work runs on a worker thread and the answer comes on the main thread; both records must live
// until then (the context's do, for the whole process).
void answer_asset_request(WebKitURISchemeRequest* request, const context::WebClientBundle& bundle,
                          const context::SecuritySettings& settings);

class WebEngine {
 public:
  explicit WebEngine(GtkShell& shell);
  ~WebEngine();
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

  // A new web view for the window described by `spec`, loading its page from the bundle. The
  // caller owns the returned floating reference (adding it to a container sinks it).
  WebKitWebView* create_view(const context::WindowSpec& spec);

  WebKitWebContext* web_context() const { return context_; }

 private:
  struct DeferredLoad {
    WebKitWebView* view;  // a reference of its own
    std::string uri;
  };
  static constexpr guint kDeferredLoadMs = 1000;

  void load_page(WebKitWebView* view, const context::WindowSpec& spec);
  void start_deferred_loads();
  static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_deferred_timeout(gpointer self);

  GtkShell& shell_;
  WebKitWebContext* context_;
  bool gpu_;                             // false: pages are painted without the GPU (render_node.h)
  std::vector<DeferredLoad> deferred_;   // hidden windows' pages not loaded yet
  std::vector<WebKitWebView*> awaited_;  // shown windows' views whose first load runs; referenced
  guint deferred_timeout_ = 0;
};

}  // namespace vordan::platform::gtk
