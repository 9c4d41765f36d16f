#include "platform/gtk/web_engine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "context/application_context.h"
#include "platform/app/asset_protocol.h"
#include "platform/callback_guard.h"
#include "platform/gtk/asset_stream.h"
#include "platform/gtk/command_channel.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/render_node.h"
#include "platform/gtk/web_process_watch.h"
#include "platform/os/random.h"

namespace vordan::platform::gtk {
namespace {

std::string page_uri(const context::WindowSpec& spec) {
  return std::string(kAssetOrigin) + "/" + spec.page;
}

// Where WebKit keeps the pages' stored data and its cache: the folders it names by default after
// the installed program file, fixed, so that the runtime's temporary folder beside them in the
// cache folder is never one of them and a renamed program keeps what its pages stored.
constexpr char kWebKitFolder[] = "vordan-4417";

WebKitWebContext* new_web_context() {
  gchar* data = g_build_filename(g_get_user_data_dir(), kWebKitFolder, nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), kWebKitFolder, nullptr);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data, "base-cache-directory", cache, nullptr);
  g_free(data);
  g_free(cache);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

}  // namespace

WebEngine::WebEngine(GtkShell& shell)
    : shell_(shell), context_(new_web_context()), gpu_(has_usable_render_node()) {
  // Pages run in WebKit's sandboxed web process, as the original web view sandboxes its pages.
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  webkit_web_context_register_uri_scheme(context_, kAssetScheme, on_asset_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
}

WebEngine::~WebEngine() {
  if (deferred_timeout_) g_source_remove(deferred_timeout_);
  for (WebKitWebView* view : awaited_) {
    g_signal_handlers_disconnect_by_data(view, this);
    g_object_unref(view);
  }
  for (auto& load : deferred_) g_object_unref(load.view);
  g_object_unref(context_);
}

// Web processes starting side by side share the processor: a hidden window's page, whose web
// process would compete with the shown window's until that one has painted, waits until a
// shown page has loaded (or a second has passed, or no page is shown at all).
void WebEngine::load_page(WebKitWebView* view, const context::WindowSpec& spec) {
  std::string uri = page_uri(spec);
  if (spec.visible) {
    awaited_.push_back(WEBKIT_WEB_VIEW(g_object_ref(view)));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    webkit_web_view_load_uri(view, uri.c_str());
    return;
  }
  deferred_.push_back({WEBKIT_WEB_VIEW(g_object_ref(view)), std::move(uri)});
  if (!deferred_timeout_) {
    deferred_timeout_ = g_timeout_add(kDeferredLoadMs, on_deferred_timeout, this);
  }
}

void WebEngine::start_deferred_loads() {
  if (deferred_timeout_) g_source_remove(deferred_timeout_);
  deferred_timeout_ = 0;
  for (auto& load : std::exchange(deferred_, {})) {
    webkit_web_view_load_uri(load.view, load.uri.c_str());
    g_object_unref(load.view);
  }
}

void WebEngine::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* engine = static_cast<WebEngine*>(self);
  g_signal_handlers_disconnect_by_data(view, engine);
  std::erase(engine->awaited_, view);
  g_object_unref(view);
  engine->start_deferred_loads();
}

gboolean WebEngine::on_deferred_timeout(gpointer self) {
  auto* engine = static_cast<WebEngine*>(self);
  engine->deferred_timeout_ = 0;
  engine->start_deferred_loads();
  return G_SOURCE_REMOVE;
}

WebKitWebView* WebEngine::create_view(const context::WindowSpec& spec) {
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, !spec.javascript_disabled);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  if (!gpu_) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  // Not related to another view: related views would share one content manager.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                   "user-content-manager", content, "settings", settings, nullptr));
  attach_command_channel(shell_, view, spec.label);
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  watch_web_process(view, spec.label, page_uri(spec));
  load_page(view, spec);
  return view;
}

namespace {

void finish_not_found(WebKitURISchemeRequest* request, const char* text) {
  g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text);
  webkit_uri_scheme_request_finish_error(request, error);
}

void free_body(gpointer body) { delete static_cast<std::vector<std::uint8_t>*>(body); }

// One request on its way: looked up and decoded on a worker, answered on the main thread while
// the worker goes on decoding the rest of a larger file into `feed`.
struct AssetJob {
  WebKitURISchemeRequest* request;  // a reference of its own
  GMainContext* main;               // where the request is answered; a reference of its own
  const context::WebClientBundle* bundle;
  const context::SecuritySettings* settings;
  std::string path;
  std::optional<AssetResponse> served;  // a page or a small file carries its whole body
  std::shared_ptr<AssetFeed> feed;      // the rest of a larger file, still being decoded
  bool random_failed = false;

  ~AssetJob() {
    g_object_unref(request);
    g_main_context_unref(main);
  }
};

GInputStream* body_stream(AssetJob& job, gint64& length) {
  if (job.feed) {
    length = -1;  // not known before the last piece is decoded
    return new_asset_stream(job.feed);
  }
  // The stream reads the bytes in place; GBytes frees the vector with the last reference.
  auto* body = new std::vector<std::uint8_t>(std::move(job.served->body));
  length = static_cast<gint64>(body->size());
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(body->data(), body->size(), free_body, body);
  return g_memory_input_stream_new_from_bytes(bytes);
}

// The response that answers the job, or null with `refusal` set to why there is none.
WebKitURISchemeResponse* job_response(AssetJob& job, const char*& refusal) {
  if (!job.served) {
    refusal = "not found";
    return nullptr;
  }
  if (job.random_failed) {
    refusal = "no random source for the nonces";
    return nullptr;
  }
  gint64 length = 0;
  g_autoptr(GInputStream) stream = body_stream(job, length);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  const std::string& type = job.served->contentType;
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Headers reach the page (fetch) only through the header set, the policy included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (job.served->contentSecurityPolicy) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                job.served->contentSecurityPolicy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  return static_cast<WebKitURISchemeResponse*>(g_steal_pointer(&response));
}

// Main thread: every job is answered here, once, whatever fails while its answer is made.
gboolean finish_request(gpointer data) {
  std::unique_ptr<AssetJob> job(static_cast<AssetJob*>(data));
  const char* refusal = "asset request failed";
  g_autoptr(WebKitURISchemeResponse) response =
      guard_callback("asset answer failed", nullptr, [&] { return job_response(*job, refusal); });
  if (response) {
    webkit_uri_scheme_request_finish_with_response(job->request, response);
  } else {
    finish_not_found(job->request, refusal);
  }
  return G_SOURCE_REMOVE;
}

// Finds what answers the job and decodes its start; the decoder of the rest, if any is left.
std::unique_ptr<PieceDecoder> open_asset(AssetJob& job) {
  // A nonce the system could not draw fresh must not be replaced by a guessable one.
  const RandomU64 random = [&job]() -> std::uint64_t {
    auto value = os::random_u64();
    if (value) return *value;
    job.random_failed = true;
    return 0;
  };
  std::optional<ServedAsset> found = serve_asset(*job.bundle, *job.settings, job.path, random);
  if (!found) return nullptr;
  job.served = std::move(found->response);
  if (!found->rest) return nullptr;
  job.feed = std::make_shared<AssetFeed>();
  job.feed->push(std::exchange(job.served->body, {}));
  return std::move(found->rest);
}

void serve_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<AssetJob*>(data);
  std::unique_ptr<PieceDecoder> rest =
      guard_callback("asset lookup failed", std::unique_ptr<PieceDecoder>(), [job] {
        try {
          return open_asset(*job);
        } catch (...) {
          // Nothing half found is served: the request is answered as not found.
          job->served.reset();
          job->feed.reset();
          throw;
        }
      });
  const std::shared_ptr<AssetFeed> feed = job->feed;
  // From here the job belongs to the main thread. Always through a source: invoking could run
  // the answer on this thread while the main context happens to be free.
  {
    g_autoptr(GSource) answer = g_idle_source_new();
    g_source_set_priority(answer, G_PRIORITY_DEFAULT);
    g_source_set_callback(answer, finish_request, job, nullptr);
    g_source_attach(answer, job->main);
  }
  if (rest) {
    const bool decoded = guard_callback("asset decoding failed", false, [&] {
      feed->decode_rest(*rest);
      return true;
    });
    // A reader must not wait for pieces that never come.
    if (!decoded) feed->fail();
  }
  g_task_return_boolean(task, TRUE);
}

}  // namespace

void answer_asset_request(WebKitURISchemeRequest* request, const context::WebClientBundle& bundle,
                          const context::SecuritySettings& settings) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto* job = new AssetJob{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                           g_main_context_ref_thread_default(),
                           &bundle,
                           &settings,
                           path ? path : "",
                           std::nullopt,
                           nullptr,
                           false};
  // Decoding a large script takes milliseconds: off the main thread, so the decodes of a page's
  // many requests run side by side and the windows stay responsive.
  g_autoptr(GTask) task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, job, nullptr);
  g_task_run_in_thread(task, serve_in_thread);
}

void WebEngine::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  const context::ApplicationContext& app = static_cast<WebEngine*>(self)->shell_.context();
  // Only the job's making can throw, before anything else answers the request.
  const bool started = guard_callback("asset request failed", false, [&] {
    answer_asset_request(request, app.bundle, app.configuration.security);
    return true;
  });
  if (!started) finish_not_found(request, "asset request failed");
}

}  // namespace vordan::platform::gtk
