// A command round trip from a page through the bridge, against the bare engine mechanism the
// bridge is built on. Both sides are calls a page makes one after another, each awaited before
// the next:
//   bridge: window.__MARLO_INTERNALS__.invoke('health_check'), through the real command channel
//           (key check, header decoding, the shell's permission check and routing, the real
//           command handler, the JSON answer) of a GtkShell's own web context;
//   bare:   fetch() POSTs from the same origin to a scheme whose handler answers at once from
//           memory (no key, no JSON, no routing).
//
// Starts its own Xvfb, openbox and session bus (tests/support/desktop_session), so it needs no
// DISPLAY. A shared machine's speed drifts by more than the difference measured, so one page
// runs both sides in alternating blocks of calls and times each block: 2,000 calls a side per
// round, and a drift hits both alike. The page load is not counted.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commands/dispatch.h"
#include "context/application_context.h"
#include "page_window.h"
#include "platform/gtk/command_channel.h"
#include "platform/gtk/gtk_shell.h"
#include "support/desktop_session.h"

namespace {

using namespace vordan;

constexpr int kCalls = 2000;
constexpr const char* kPageUri = "vordan://localhost/bench.html";
constexpr const char kBareAnswer[] = "\"ok\"";

void answer_bare(WebKitURISchemeRequest* request, gpointer) {
  // Static bytes: the handler allocates only what the engine needs to carry the answer.
  static GBytes* const bytes = g_bytes_new_static(kBareAnswer, sizeof kBareAnswer - 1);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Cross-origin like the bridge's calls (vordan: to another scheme).
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "vordan://localhost");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

constexpr int kBlocks = 20;  // kCalls / kBlocks calls per block and side

// One page that times both sides; its title ends as "done:BARE_MS:BRIDGE_MS" or "error:...".
std::string page() {
  return "<!DOCTYPE html><html><head><title>start</title></head><body><script>"
         "(async () => {"
         "  const sides = ["
         "    () => fetch('bare://localhost/call', {method: 'POST', body: '{}'})"
         "      .then((r) => r.text()).then((t) => JSON.parse(t)),"
         "    () => window.__MARLO_INTERNALS__.invoke('health_check'),"
         "  ];"
         "  const spent = [0, 0];"
         "  const block = " +
         std::to_string(kCalls / kBlocks) +
         ";"
         "  for (let b = 0; b < " +
         std::to_string(kBlocks) +
         "; ++b) {"
         "    for (let k = 0; k < 2; ++k) {"
         "      const side = (b + k) % 2;"  // the first side alternates block by block
         "      const call = sides[side];"
         "      const start = performance.now();"
         "      for (let i = 0; i < block; ++i) {"
         "        const value = await call();"
         "        if (value !== 'ok') throw 'answer ' + JSON.stringify(value);"
         "      }"
         "      spent[side] += performance.now() - start;"
         "    }"
         "  }"
         "  document.title = 'done:' + spent[0] + ':' + spent[1];"
         "})().catch((e) => { document.title = 'error:' + e; });"
         "</script></body></html>";
}

const std::string kPage = page();

struct Seconds {
  double bare = 0;
  double bridge = 0;
};

// A view in the shell's own web context (sandboxed, the asset scheme) with the bare scheme added,
// and the channel attached as the engine attaches it to every window's view.
WebKitWebView* channel_view(platform::gtk::GtkShell& shell) {
  WebKitWebContext* context = shell.web_engine().web_context();
  webkit_web_context_register_uri_scheme(context, "bare", answer_bare, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  platform::gtk::attach_command_channel(shell, view, "main");
  return view;
}

struct Bench {
  std::shared_ptr<platform::gtk::GtkShell> shell;
  testing::PageWindow page;

  explicit Bench(std::shared_ptr<platform::gtk::GtkShell> s)
      : shell(std::move(s)), page(channel_view(*shell)) {}

  // Runs the page once; false when a call failed (the title then says why).
  bool run(Seconds& spent) {
    if (!page.load(kPage, kPageUri)) return false;
    char* rest = nullptr;
    spent.bare = std::strtod(page.title().c_str() + 5, &rest) / 1000.0;
    spent.bridge = std::strtod(rest + 1, nullptr) / 1000.0;
    return true;
  }
};

Bench* bench = nullptr;

void BM_CommandRoundTrips(benchmark::State& state) {
  double bridge_seconds = 0, bare_seconds = 0;
  std::vector<double> ratios;  // per round, so one slow moment of a loaded machine weighs little
  for (auto _ : state) {
    Seconds round;
    if (!bench->run(round)) {
      state.SkipWithError(("a page failed: " + bench->page.title()).c_str());
      return;
    }
    bare_seconds += round.bare;
    bridge_seconds += round.bridge;
    ratios.push_back(round.bare / round.bridge);
  }
  std::sort(ratios.begin(), ratios.end());
  const double calls = static_cast<double>(kCalls) * static_cast<double>(state.iterations());
  state.counters["bridge_calls_per_s"] = calls / bridge_seconds;
  state.counters["bare_calls_per_s"] = calls / bare_seconds;
  state.counters["bridge_vs_bare"] = bare_seconds / bridge_seconds;  // target >= 0.9
  state.counters["median_round_ratio"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_CommandRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testing::DesktopSession session;
  for (const auto& [name, value] : session.environment()) setenv(name.c_str(), value.c_str(), 1);
  gtk_init(nullptr, nullptr);
  auto context = context::build_application_context(context::generated_web_client_bundle());
  if (!context) {
    std::fprintf(stderr, "context: %s\n", context.error().message.c_str());
    return 1;
  }
  platform::ShellHooks hooks;
  hooks.command_handler = commands::dispatch_command_once;
  auto shell = std::make_shared<platform::gtk::GtkShell>(
      std::move(*context), std::move(hooks), std::vector<std::string>{"vordan_bridge_bench"});
  Bench state(shell);
  bench = &state;
  // One warm-up round: the web process starts with the first load.
  Seconds warm_up;
  if (!state.run(warm_up)) {
    std::fprintf(stderr, "warm-up failed: %s\n", state.page.title().c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
