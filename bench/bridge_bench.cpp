// A command round trip from a page through the bridge, against the bare engine mechanism the
// bridge is built on. Both sides are calls a page makes one after another, each awaited before
// the next:
//   bridge: window.__MARLO_INTERNALS__.invoke('health_check'), through the real command channel
//           (key check, header decoding, the shell's permission check and routing, the real
//           command handler, the JSON answer) of a GtkShell's own web context;
//   bare:   fetch() POSTs from the same origin to a scheme whose handler answers at once from
//           memory (no key, no JSON, no routing).
//
// A second benchmark sends a byte array the way an export does, invoke to resolve:
//   bridge: invoke('save_export_file', {fileName, bytes: Array}) with 8 MiB of bytes, written
//           to the Downloads folder by the real command;
//   bare:   the same bytes as a Uint8Array POSTed to a scheme whose handler reads the body and
//           writes it to a file.
// and a third the UI process's peak memory above its idle size for a 100 MiB export (target: at
// most 3 times the payload).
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
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Reads the whole body and writes it to a file, as an export handler at its barest would.
void write_bare(WebKitURISchemeRequest* request, gpointer) {
  std::string body;
  if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
    char chunk[65536];
    for (;;) {
      const gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
      if (got <= 0) break;
      body.append(chunk, static_cast<std::size_t>(got));
    }
    g_object_unref(stream);
  }
  const std::string path = std::string(g_get_tmp_dir()) + "/vordan-bench-bare.bin";
  std::ofstream(path, std::ios::binary).write(body.data(), static_cast<std::streamsize>(body.size()));
  std::filesystem::remove(path);
  answer_bare(request, nullptr);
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

// One page that builds `bytes` bytes as an Array (not timed), then times the bare POST of them
// as a Uint8Array and the bridge's export of the Array, in the order given; its title ends as
// "done:BARE_MS:BRIDGE_MS:EXPORTED_PATH".
std::string export_page(std::size_t bytes, bool bridge_first, bool bridge_only) {
  return "<!DOCTYPE html><html><head><title>start</title></head><body><script>"
         "(async () => {"
         "  const n = " + std::to_string(bytes) + ";"
         "  const array = new Array(n);"
         "  for (let i = 0; i < n; ++i) array[i] = (i * 7) & 255;"
         "  const typed = new Uint8Array(array);"
         "  let bare = 0, bridge = 0, path = '';"
         "  const sides = ["
         "    async () => {"
         "      const start = performance.now();"
         "      const r = await fetch('bare://localhost/write', {method: 'POST', body: typed});"
         "      if (await r.text() !== '\"ok\"') throw 'bare answer';"
         "      bare = performance.now() - start;"
         "    },"
         "    async () => {"
         "      const start = performance.now();"
         "      path = await window.__MARLO_INTERNALS__.invoke("
         "          'save_export_file', {fileName: 'bench.bin', bytes: array});"
         "      bridge = performance.now() - start;"
         "    },"
         "  ];"
         "  if (" + std::string(bridge_only ? "true" : "false") + ") { await sides[1](); }"
         "  else if (" + std::string(bridge_first ? "true" : "false") + ") {"
         "    await sides[1](); await sides[0]();"
         "  } else { await sides[0](); await sides[1](); }"
         "  document.title = 'done:' + bare + ':' + bridge + ':' + path;"
         "})().catch((e) => { document.title = 'error:' + e; });"
         "</script></body></html>";
}

struct Seconds {
  double bare = 0;
  double bridge = 0;
};

// A view in the shell's own web context (sandboxed, the asset scheme) with the bare scheme added,
// and the channel attached as the engine attaches it to every window's view.
WebKitWebView* channel_view(platform::gtk::GtkShell& shell) {
  WebKitWebContext* context = shell.web_engine().web_context();
  webkit_web_context_register_uri_scheme(
      context, "bare",
      [](WebKitURISchemeRequest* request, gpointer) {
        const char* path = webkit_uri_scheme_request_get_path(request);
        if (path && std::string(path) == "/write") return write_bare(request, nullptr);
        answer_bare(request, nullptr);
      },
      nullptr, nullptr);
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

  // One export round; the exported file is removed so that every round writes the same name.
  bool export_round(std::size_t bytes, bool bridge_first, bool bridge_only, Seconds& spent) {
    if (!page.load(export_page(bytes, bridge_first, bridge_only), kPageUri)) return false;
    char* rest = nullptr;
    spent.bare = std::strtod(page.title().c_str() + 5, &rest) / 1000.0;
    spent.bridge = std::strtod(rest + 1, &rest) / 1000.0;
    std::error_code ignored;
    std::filesystem::remove(rest + 1, ignored);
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

constexpr std::size_t kExportBytes = 8u << 20;

void BM_ByteArrayExport(benchmark::State& state) {
  std::vector<double> bare, bridge, ratios;
  for (auto _ : state) {
    for (int round = 0; round < 8; ++round) {
      Seconds spent;
      if (!bench->export_round(kExportBytes, round % 2 == 1, false, spent)) {
        state.SkipWithError(("a page failed: " + bench->page.title()).c_str());
        return;
      }
      bare.push_back(spent.bare);
      bridge.push_back(spent.bridge);
      ratios.push_back(spent.bridge / spent.bare);
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["bare_ms"] = median(bare) * 1000;
  state.counters["bridge_ms"] = median(bridge) * 1000;
  state.counters["bridge_vs_bare"] = median(ratios);  // target <= 3
}
BENCHMARK(BM_ByteArrayExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A size from /proc/self/status, in bytes.
double status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::strtod(line.c_str() + std::strlen(field), nullptr) * 1024;
  }
  return 0;
}

void BM_LargeExportPeak(benchmark::State& state) {
  constexpr std::size_t kBytes = 100u << 20;
  for (auto _ : state) {
    // The peak counts from here: writing 5 resets it to the current size.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double idle = status_bytes("VmRSS:");
    Seconds spent;
    if (!bench->export_round(kBytes, true, true, spent)) {
      state.SkipWithError(("a page failed: " + bench->page.title()).c_str());
      return;
    }
    const double above = status_bytes("VmHWM:") - idle;
    state.counters["peak_above_idle_MiB"] = above / (1 << 20);
    state.counters["peak_vs_payload"] = above / static_cast<double>(kBytes);  // target <= 3
    state.counters["export_ms"] = spent.bridge * 1000;
  }
}
BENCHMARK(BM_LargeExportPeak)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
  hooks.command_handler = commands::dispatch_command;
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
