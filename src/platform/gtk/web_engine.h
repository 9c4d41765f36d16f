// The web engine shared by every window: one WebKit context with the application's URI schemes,
// and one web view per window, each with a user-content manager of its own.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "context/window_set.h"

namespace vordan::platform::gtk {

class GtkShell;

// The origin of every page of the application.
inline constexpr const char* kAssetScheme = "vordan";
inline constexpr const char* kAssetOrigin = "vordan://localhost";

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
  static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);

  GtkShell& shell_;
  WebKitWebContext* context_;
};

}  // namespace vordan::platform::gtk
