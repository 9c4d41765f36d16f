#include "platform/gtk/web_engine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/application_context.h"
#include "platform/app/asset_protocol.h"
#include "platform/gtk/command_channel.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/web_process_watch.h"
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
  watch_web_process(view, spec.label, uri);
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

// One request on its way: looked up and decoded on a worker, answered on the main thread.
struct AssetJob {
  WebKitURISchemeRequest* request;  // a reference of its own
  const context::WebClientBundle* bundle;
  const context::SecuritySettings* settings;
  std::string path;
  std::optional<AssetResponse> served;
  bool random_failed = false;
};

void free_job(gpointer data) {
  auto* job = static_cast<AssetJob*>(data);
  g_object_unref(job->request);
  delete job;
}

void serve_in_thread(GTask*, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<AssetJob*>(data);
  // A nonce the system could not draw fresh must not be replaced by a guessable one.
  const RandomU64 random = [job]() -> std::uint64_t {
    auto value = os::random_u64();
    if (value) return *value;
    job->random_failed = true;
    return 0;
  };
  job->served = serve_asset(*job->bundle, *job->settings, job->path, random);
}

void finish_request(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<AssetJob*>(g_task_get_task_data(G_TASK(result)));
  WebKitURISchemeRequest* request = job->request;
  if (!job->served) return finish_not_found(request, "not found");
  if (job->random_failed) return finish_not_found(request, "no random source for the nonces");

  // The stream reads the bytes in place; GBytes frees the vector with the last reference.
  auto* body = new std::vector<std::uint8_t>(std::move(job->served->body));
  const auto length = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), free_body, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  const std::string& type = job->served->contentType;
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Headers reach the page (fetch) only through the header set, the policy included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (job->served->contentSecurityPolicy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                job->served->contentSecurityPolicy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void answer_asset_request(WebKitURISchemeRequest* request, const context::WebClientBundle& bundle,
                          const context::SecuritySettings& settings) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto* job = new AssetJob{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                           &bundle,
                           &settings,
                           path ? path : "",
                           std::nullopt,
                           false};
  // Decoding a large script takes milliseconds: off the main thread, so the decodes of a page's
  // many requests run side by side and the windows stay responsive.
  GTask* task = g_task_new(nullptr, nullptr, finish_request, nullptr);
  g_task_set_task_data(task, job, free_job);
  g_task_run_in_thread(task, serve_in_thread);
  g_object_unref(task);
}

void WebEngine::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  const context::ApplicationContext& app = static_cast<WebEngine*>(self)->shell_.context();
  answer_asset_request(request, app.bundle, app.configuration.security);
}

}  // namespace vordan::platform::gtk
