#include "platform/gtk/web_engine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/application_context.h"
#include "platform/app/asset_protocol.h"
#include "platform/gtk/command_channel.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/os/random.h"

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
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                   "user-content-manager", content, "settings", settings, nullptr));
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

namespace {

void finish_not_found(WebKitURISchemeRequest* request, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void free_body(gpointer body) { delete static_cast<std::vector<std::uint8_t>*>(body); }

}  // namespace

void WebEngine::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* engine = static_cast<WebEngine*>(self);
  const context::ApplicationContext& app = engine->shell_.context();
  const char* path = webkit_uri_scheme_request_get_path(request);

  // A nonce the system could not draw fresh must not be replaced by a guessable one.
  bool random_failed = false;
  const RandomU64 random = [&random_failed]() -> std::uint64_t {
    auto value = os::random_u64();
    if (value) return *value;
    random_failed = true;
    return 0;
  };
  std::optional<AssetResponse> served =
      serve_asset(app.bundle, app.configuration.security, path ? path : "", random);
  if (!served) return finish_not_found(request, "not found");
  if (random_failed) return finish_not_found(request, "no random source for the page's nonces");

  // The stream reads the bytes in place; GBytes frees the vector with the last reference.
  auto* body = new std::vector<std::uint8_t>(std::move(served->body));
  const auto length = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), free_body, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, served->contentType.c_str());
  // Headers reach the page (fetch) only through the header set, the policy included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->contentType.c_str());
  if (served->contentSecurityPolicy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                served->contentSecurityPolicy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace vordan::platform::gtk
