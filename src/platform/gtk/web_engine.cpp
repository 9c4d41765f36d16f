#include "platform/gtk/web_engine.h"

#include "platform/gtk/command_channel.h"
#include "platform/gtk/gtk_shell.h"

namespace vordan::platform::gtk {

WebEngine::WebEngine(GtkShell& shell) : shell_(shell), context_(webkit_web_context_new()) {
  // Pages run in WebKit's sandboxed web process, as the original web view sandboxes its pages.
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  webkit_web_context_register_uri_scheme(context_, kAssetScheme, on_asset_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

WebEngine::~WebEngine() { g_object_unref(context_); }

WebKitWebView* WebEngine::create_view(const context::WindowSpec& spec) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, !spec.javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);

  // Not related to another view: related views would share one content manager.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "user-content-manager", content, "settings", settings,
                                            nullptr));
  attach_command_channel(shell_, view, spec.label);
  g_object_unref(content);
  g_object_unref(settings);
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  const std::string uri = std::string(kAssetOrigin) + "/" + spec.page;
  webkit_web_view_load_uri(view, uri.c_str());
  return view;
}

void WebEngine::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* engine = static_cast<WebEngine*>(self);
  (void)engine;
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace vordan::platform::gtk
