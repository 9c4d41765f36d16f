// Serving the web client through the asset scheme into a real web view, against a bare scheme
// handler that answers the same bytes, already decoded, from memory. A page fetches every script
// of a corpus shaped like the real client (290 scripts, about 47 MB before compression).
//
// Starts its own Xvfb, openbox and session bus (tests/support/desktop_session), so it needs no
// DISPLAY. The two sides run alternately in every iteration, so a drift of the machine's speed
// hits both alike; the figures are the decoded script bytes per second of each side.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bundle_builder.h"
#include "context/security_policies.h"
#include "page_window.h"
#include "platform/app/asset_protocol.h"
#include "platform/gtk/web_engine.h"
#include "support/desktop_session.h"
#include "support/synthetic_web_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vordan;

struct Corpus {
  std::vector<bundle_gen::SourceFile> files;
  bundle_gen::BuiltBundle built;
  std::unique_ptr<bundle_gen::InMemoryBundle> view;
  context::SecuritySettings settings = context::make_security_settings();
  std::map<std::string, GBytes*, std::less<>> decoded;  // the bare side's answers
  std::vector<std::string> scripts;
  std::size_t scriptBytes = 0;

  Corpus() {
    files = testing::synthetic_web_client(
        {.mainScriptBytes = 3'000'000, .scriptBytes = 37'100'000, .imageBytes = 4'000'000});
    auto result = bundle_gen::build_bundle(files, {.quality = 11});
    if (!result) std::abort();
    built = std::move(*result);
    view = std::make_unique<bundle_gen::InMemoryBundle>(built);
    for (const auto& f : files) {
      decoded[f.path] = g_bytes_new_static(f.content.data(), f.content.size());
      if (f.path.ends_with(".js")) {
        scripts.push_back(f.path);
        scriptBytes += f.content.size();
      }
    }
  }
};

Corpus* corpus = nullptr;

void answer_bare(WebKitURISchemeRequest* request, gpointer) {
  const std::string path =
      platform::asset_path_from_request(webkit_uri_scheme_request_get_path(request));
  auto it = corpus->decoded.find(path);
  if (it == corpus->decoded.end()) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(it->second);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(it->second)));
  g_object_unref(stream);
  const std::string type(platform::mime_type_for_path(path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void answer_asset(WebKitURISchemeRequest* request, gpointer) {
  platform::gtk::answer_asset_request(request, corpus->view->bundle(), corpus->settings);
}

// As the program's context: sandboxed, both schemes secure and CORS-enabled, and no cache that
// would answer a fetch without the handler.
WebKitWebContext* bench_context() {
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "vordan", answer_asset, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, "bare", answer_bare, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"vordan", "bare"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  return context;
}

struct Engine {
  WebKitWebContext* context = bench_context();
  testing::PageWindow page{WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context))};

  // Loads a page under `origin` that fetches every script, and waits for its total; the seconds
  // it took, or a negative number when the page reported a wrong total.
  double fetch_all(const std::string& origin, int round) {
    const nlohmann::json paths = corpus->scripts;
    const std::string html =
        "<!DOCTYPE html><html><head><title>start</title></head><body><script>"
        "const paths = " +
        paths.dump() +
        ";"
        "Promise.all(paths.map((p) => fetch(p + '?r=" +
        std::to_string(round) +
        "', "
        "{cache: 'no-store'}).then((r) => r.arrayBuffer()).then((b) => b.byteLength)))"
        ".then((sizes) => { document.title = 'done:' + sizes.reduce((a, b) => a + b, 0); },"
        " (e) => { document.title = 'error:' + e; });"
        "</script></body></html>";
    const auto start = Clock::now();
    page.load(html, origin + "/bench.html");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return page.title() == "done:" + std::to_string(corpus->scriptBytes) ? seconds : -1;
  }
};

Engine* engine = nullptr;

void BM_ScriptsIntoWebView(benchmark::State& state) {
  double asset_seconds = 0, bare_seconds = 0;
  int round = 0;
  for (auto _ : state) {
    const double bare = engine->fetch_all("bare://localhost", ++round);
    const double asset = engine->fetch_all("vordan://localhost", ++round);
    if (bare < 0 || asset < 0) {
      state.SkipWithError(("a page got the wrong bytes: " + engine->page.title()).c_str());
      return;
    }
    bare_seconds += bare;
    asset_seconds += asset;
  }
  const double bytes = static_cast<double>(corpus->scriptBytes) * state.iterations();
  state.counters["asset_MBps"] = bytes / asset_seconds / 1e6;
  state.counters["bare_MBps"] = bytes / bare_seconds / 1e6;
  state.counters["asset_vs_bare"] = bare_seconds / asset_seconds;  // target >= 0.8
  state.counters["scripts"] = static_cast<double>(corpus->scripts.size());
}
BENCHMARK(BM_ScriptsIntoWebView)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testing::DesktopSession session;
  for (const auto& [name, value] : session.environment()) setenv(name.c_str(), value.c_str(), 1);
  gtk_init(nullptr, nullptr);
  Corpus data;
  corpus = &data;
  Engine web;
  engine = &web;
  // One warm-up round each: the web process starts with the first load.
  web.fetch_all("bare://localhost", 0);
  web.fetch_all("vordan://localhost", 0);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
