// A page whose nonces cannot be drawn from the system's random source is refused, never served
// with a guessable nonce. The program's random source is replaced in this executable (these two
// definitions take the place of the core library's), so the engine's own stays untouched.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/random.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asset_web_view.h"
#include "bundle_builder.h"
#include "context/security_policies.h"
#include "platform/gtk/web_engine.h"
#include "platform/os/random.h"
#include "support/desktop_session.h"

namespace {

std::atomic<bool> random_fails{false};

bool fill(std::uint8_t* out, std::size_t count) {
  if (random_fails) return false;
  for (std::size_t filled = 0; filled < count;) {
    const ssize_t got = getrandom(out + filled, count - filled, 0);
    if (got < 0) return false;
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

namespace vordan::platform::os {

Result<std::vector<std::uint8_t>> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (!fill(bytes.data(), count)) return fail("getrandom failed");
  return bytes;
}

Result<std::uint64_t> random_u64() {
  std::uint8_t bytes[8];
  if (!fill(bytes, sizeof bytes)) return fail("getrandom failed");
  std::uint64_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace vordan::platform::os

namespace vordan::platform::gtk {
namespace {

struct Served {
  bundle_gen::BuiltBundle built;
  std::unique_ptr<bundle_gen::InMemoryBundle> view;
  context::SecuritySettings settings = context::make_security_settings();
};

Served* served = nullptr;

void answer(WebKitURISchemeRequest* request, gpointer) {
  answer_asset_request(request, served->view->bundle(), served->settings);
}

// What one load of `uri` came to: the error it failed with, or none and the page's title once it
// reads `awaited` (the title reaches this process after the load has finished).
struct Load {
  std::string title;
  std::string error;
  bool finished = false;
};

Load load(WebKitWebView* view, const char* uri, const std::string& awaited) {
  Load result;
  const gulong failed = g_signal_connect(
      view, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer out) {
        auto* r = static_cast<Load*>(out);
        r->error = error->message;
        r->finished = true;
        return TRUE;
      }),
      &result);
  const gulong changed = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer out) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<Load*>(out)->finished = true;
      }),
      &result);
  webkit_web_view_load_uri(view, uri);
  const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  const auto done = [&] {
    const char* title = webkit_web_view_get_title(view);
    result.title = title ? title : "";
    return result.finished && (!result.error.empty() || result.title == awaited);
  };
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_signal_handler_disconnect(view, failed);
  g_signal_handler_disconnect(view, changed);
  return result;
}

TEST(RandomSourceE2e, APageWithNoncesIsRefusedWhileTheSourceFails) {
  testing::DesktopSession session;
  for (const auto& [name, value] : session.environment()) setenv(name.c_str(), value.c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  Served data;
  auto built = bundle_gen::build_bundle(
      {{"/nonce.html",
        "<title>nonce</title><script nonce=\"__MARLO_SCRIPT_NONCE__\">document.title += "
        "' ran';</script>"},
       {"/plain.html", "<title>plain</title>"}},
      {.quality = 1});
  ASSERT_TRUE(built) << built.error().message;
  data.built = std::move(*built);
  data.view = std::make_unique<bundle_gen::InMemoryBundle>(data.built);
  served = &data;

  AssetWebView shown(answer);
  WebKitWebView* view = shown.view();

  // The source works: the nonce admits the page's script.
  Load ok = load(view, "vordan://localhost/nonce.html", "nonce ran");
  EXPECT_EQ(ok.title, "nonce ran");
  EXPECT_EQ(ok.error, "");

  random_fails = true;
  // A page without a placeholder needs no random number and still loads.
  Load plain = load(view, "vordan://localhost/plain.html", "plain");
  EXPECT_EQ(plain.title, "plain");
  EXPECT_EQ(plain.error, "");
  // One with a placeholder is refused.
  Load refused = load(view, "vordan://localhost/nonce.html", "");
  EXPECT_TRUE(refused.finished);
  EXPECT_EQ(refused.error, "no random source for the nonces");
  random_fails = false;

  served = nullptr;
}

}  // namespace
}  // namespace vordan::platform::gtk
