// A window with one web view whose own web context answers the asset scheme, for tests that
// serve a bundle of their own in this process. Needs an initialised GTK on the main thread.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/gtk/web_engine.h"

namespace vordan::platform::gtk {

class AssetWebView {
 public:
  explicit AssetWebView(WebKitURISchemeRequestCallback answer)
      : context_(webkit_web_context_new()), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    webkit_web_context_register_uri_scheme(context_, kAssetScheme, answer, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context_), kAssetScheme);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
  }
  ~AssetWebView() {
    gtk_widget_destroy(window_);
    g_object_unref(context_);
  }
  AssetWebView(const AssetWebView&) = delete;
  AssetWebView& operator=(const AssetWebView&) = delete;

  WebKitWebView* view() const { return view_; }

 private:
  WebKitWebContext* context_;
  GtkWidget* window_;
  WebKitWebView* view_;  // owned by the window
};

}  // namespace vordan::platform::gtk
