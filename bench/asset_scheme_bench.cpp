// Serving the web client through the asset scheme into a real web view, against a bare scheme
// handler that answers the same bytes, already decoded, from memory. A page fetches every script
// of a corpus shaped like the real client (290 scripts, about 47 MB before compression).
//
// Three loads: all scripts at once, all scripts one after another, and the largest script (3 MB)
// ten times in a row. Starts its own Xvfb, openbox and session bus (tests/support/desktop_session),
// so it needs no DISPLAY. Both sides run in every round, which goes first alternating, so a drift
// of the machine's speed hits both alike; the figures are the median, lowest and highest of the
// rounds' times and of the rounds' ratios (asset / bare). A third side, "whole", answers as the
// scheme did before it streamed: the whole file decoded before the first byte goes out.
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
#include "round_stats.h"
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
  std::string largest;  // the largest script
  std::size_t largestBytes = 0;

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
        if (f.content.size() > largestBytes) {
          largest = f.path;
          largestBytes = f.content.size();
        }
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

// The earlier way of the asset scheme, for comparison: the whole file decoded on a worker before
// the engine gets its first byte.
void answer_whole(WebKitURISchemeRequest* request, gpointer) {
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* request = static_cast<WebKitURISchemeRequest*>(g_task_get_task_data(G_TASK(result)));
        auto* served = static_cast<std::vector<std::uint8_t>*>(
            g_task_propagate_pointer(G_TASK(result), nullptr));
        if (!served) return;
        const auto size = served->size();
        GBytes* bytes = g_bytes_new_with_free_func(
            served->data(), size,
            [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, served);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        g_bytes_unref(bytes);
        webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                         "text/javascript");
        g_object_unref(stream);
      },
      nullptr);
  g_task_set_task_data(task, g_object_ref(request), g_object_unref);
  g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* request = static_cast<WebKitURISchemeRequest*>(data);
    auto served = platform::serve_asset(corpus->view->bundle(), corpus->settings,
                                        webkit_uri_scheme_request_get_path(request),
                                        [] { return std::uint64_t{1}; });
    std::vector<std::uint8_t>* whole = nullptr;
    if (served) {
      whole = new std::vector<std::uint8_t>(std::move(served->response.body));
      platform::PieceDecoder::Step step = platform::PieceDecoder::Step::done;
      while (served->rest &&
             (step = served->rest->decode(*whole, 1 << 20)) == platform::PieceDecoder::Step::more) {
      }
      if (step == platform::PieceDecoder::Step::damaged) {
        delete whole;
        whole = nullptr;
      }
    }
    g_task_return_pointer(task, whole, nullptr);
  });
  g_object_unref(task);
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
  webkit_web_context_register_uri_scheme(context, "whole", answer_whole, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"vordan", "bare", "whole"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  return context;
}

// What a page fetches in one round.
enum class Load {
  parallel,    // every script at once, as a page's module graph does
  sequential,  // every script, each awaited before the next
  largest,     // the largest script (3 MB), kLargestFetches times one after another
};
constexpr int kLargestFetches = 10;

struct Engine {
  WebKitWebContext* context = bench_context();
  testing::PageWindow page{WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context))};

  // Loads a page under `origin` that fetches as `load` says and waits for its total; the
  // seconds it took, or a negative number when the page reported a wrong total.
  double fetch(const std::string& origin, Load load, int round) {
    nlohmann::json paths = corpus->scripts;
    std::size_t expected = corpus->scriptBytes;
    if (load == Load::largest) {
      paths = nlohmann::json::array();
      for (int i = 0; i < kLargestFetches; ++i) paths.push_back(corpus->largest);
      expected = corpus->largestBytes * kLargestFetches;
    }
    const std::string get = "(p, i) => fetch(p + '?r=" + std::to_string(round) +
                            "-' + i, {cache: 'no-store'})"
                            ".then((r) => r.arrayBuffer()).then((b) => b.byteLength)";
    const std::string run =
        load == Load::parallel
            ? "Promise.all(paths.map(get)).then((sizes) => sizes.reduce((a, b) => a + b, 0))"
            : "(async () => { let total = 0; for (let i = 0; i < paths.length; ++i) "
              "total += await get(paths[i], i); return total; })()";
    const std::string html =
        "<!DOCTYPE html><html><head><title>start</title></head><body><script>"
        "const paths = " +
        paths.dump() + "; const get = " + get + ";" + run +
        ".then((total) => { document.title = 'done:' + total; },"
        " (e) => { document.title = 'error:' + e; });"
        "</script></body></html>";
    const auto start = Clock::now();
    page.load(html, origin + "/bench.html");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return page.title() == "done:" + std::to_string(expected) ? seconds : -1;
  }
};

Engine* engine = nullptr;

// The three sides in every round, in an order that rotates from round to round.
void run_pair(benchmark::State& state, Load load) {
  static const char* const kOrigins[] = {"bare://localhost", "vordan://localhost",
                                         "whole://localhost"};
  std::vector<double> ms[3], ratios, whole_ratios;
  int round = 0;
  for (auto _ : state) {
    double seconds[3] = {};
    const int first = round % 3;
    for (int k = 0; k < 3; ++k) {
      const int side = (first + k) % 3;
      seconds[side] = engine->fetch(kOrigins[side], load, ++round);
      if (seconds[side] < 0) {
        state.SkipWithError(("a page got the wrong bytes: " + engine->page.title()).c_str());
        return;
      }
      ms[side].push_back(seconds[side] * 1000);
    }
    ratios.push_back(seconds[1] / seconds[0]);
    whole_ratios.push_back(seconds[2] / seconds[0]);
  }
  bench::put_spread(state, "bare_ms", ms[0]);
  bench::put_spread(state, "asset_ms", ms[1]);
  bench::put_spread(state, "whole_ms", ms[2]);
  bench::put_spread(state, "asset_vs_bare", ratios);  // asset time / bare time; target <= 1.15
  bench::put_spread(state, "whole_vs_bare", whole_ratios);
}

void BM_ScriptsInParallel(benchmark::State& state) { run_pair(state, Load::parallel); }
void BM_ScriptsOneAfterAnother(benchmark::State& state) { run_pair(state, Load::sequential); }
void BM_LargestScript(benchmark::State& state) { run_pair(state, Load::largest); }
BENCHMARK(BM_ScriptsInParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(BM_ScriptsOneAfterAnother)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);
BENCHMARK(BM_LargestScript)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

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
  web.fetch("bare://localhost", Load::parallel, 0);
  web.fetch("vordan://localhost", Load::parallel, 0);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
