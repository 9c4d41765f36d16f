// Files streamed through the asset scheme while they are decoded: the stream on its own (the way
// the engine reads it, from the main loop, and with blocking reads), then in a real web view,
// where a file that cannot be decoded to its end must fail the fetch, never arrive cut short.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "asset_web_view.h"
#include "bundle_builder.h"
#include "context/security_policies.h"
#include "platform/gtk/asset_stream.h"
#include "platform/gtk/web_engine.h"
#include "support/desktop_session.h"
#include "support/synthetic_web_client.h"

namespace vordan::platform::gtk {
namespace {

constexpr std::size_t kBigBytes = 1'500'000;

struct Damage {
  const char* label;
  std::size_t cut_at;     // stored bytes kept; SIZE_MAX keeps all
  std::size_t flip_from;  // stored bytes from here on are flipped; SIZE_MAX flips none
};

// The stored stream of `content`, damaged as `damage` says.
std::vector<std::uint8_t> stored_stream(const std::string& content, const Damage& damage) {
  auto built = bundle_gen::build_bundle({{"/f.js", content}}, {.quality = 5});
  EXPECT_TRUE(built);
  const auto& entry = built->entries.front();
  std::vector<std::uint8_t> stored(
      built->blob.begin() + static_cast<std::ptrdiff_t>(entry.offset),
      built->blob.begin() + static_cast<std::ptrdiff_t>(entry.offset + entry.length));
  if (damage.cut_at < stored.size()) stored.resize(damage.cut_at);
  for (std::size_t i = damage.flip_from; i < stored.size(); i += 3) stored[i] ^= 0x5a;
  return stored;
}

// What a reader got: the bytes before the end or the error, and whether it ended cleanly.
struct Outcome {
  std::string bytes;
  bool ended = false;
  std::string error;
};

// Reads the stream as the engine does: 8 KiB asynchronous reads from the main loop.
Outcome read_async(GInputStream* stream) {
  struct Reader {
    GInputStream* stream;
    GMainLoop* loop;
    Outcome outcome;
    std::uint8_t buffer[8192];
    static void next(Reader* r) {
      g_input_stream_read_async(r->stream, r->buffer, sizeof r->buffer, G_PRIORITY_DEFAULT, nullptr,
                                done, r);
    }
    static void done(GObject*, GAsyncResult* result, gpointer self) {
      auto* r = static_cast<Reader*>(self);
      GError* error = nullptr;
      const gssize n = g_input_stream_read_finish(r->stream, result, &error);
      if (n > 0) {
        r->outcome.bytes.append(reinterpret_cast<const char*>(r->buffer),
                                static_cast<std::size_t>(n));
        return next(r);
      }
      if (n == 0) r->outcome.ended = true;
      if (error) {
        r->outcome.error = error->message;
        g_error_free(error);
      }
      g_main_loop_quit(r->loop);
    }
  };
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  auto reader = std::make_unique<Reader>();
  reader->stream = stream;
  reader->loop = g_main_loop_new(context, FALSE);
  Reader::next(reader.get());
  g_main_loop_run(reader->loop);
  g_main_loop_unref(reader->loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return reader->outcome;
}

Outcome read_blocking(GInputStream* stream) {
  Outcome outcome;
  char buffer[8192];
  for (;;) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
    if (n > 0) {
      outcome.bytes.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    outcome.ended = n == 0;
    if (error) {
      outcome.error = error->message;
      g_error_free(error);
    }
    return outcome;
  }
}

// The stream while a thread decodes into it, read from the start.
TEST(AssetStream, DeliversTheWholeFileOrAnError) {
  const std::string content = testing::minified_script_text(kBigBytes, 7);
  const std::size_t stored_size = stored_stream(content, {"", SIZE_MAX, SIZE_MAX}).size();
  const Damage damages[] = {
      {"intact", SIZE_MAX, SIZE_MAX},
      {"cut at three quarters", stored_size * 3 / 4, SIZE_MAX},
      {"cut by one byte", stored_size - 1, SIZE_MAX},
      {"damaged past the middle", SIZE_MAX, stored_size / 2},
  };
  for (const bool blocking : {false, true}) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(damage.label) + (blocking ? ", blocking reads" : ", main loop"));
      const std::vector<std::uint8_t> stored = stored_stream(content, damage);
      PieceDecoder decoder(stored);
      auto feed = std::make_shared<AssetFeed>();
      GInputStream* stream = new_asset_stream(feed);
      std::thread decoding([&] { feed->decode_rest(decoder); });
      const Outcome got = blocking ? read_blocking(stream) : read_async(stream);
      decoding.join();
      g_object_unref(stream);

      if (damage.cut_at == SIZE_MAX && damage.flip_from == SIZE_MAX) {
        EXPECT_TRUE(got.ended) << got.error;
        EXPECT_EQ(got.bytes, content);
      } else {
        EXPECT_FALSE(got.ended);
        EXPECT_EQ(got.error, "the stored file is damaged");
        EXPECT_LT(got.bytes.size(), content.size());
        EXPECT_EQ(got.bytes, content.substr(0, got.bytes.size()));
      }
    }
  }
}

TEST(AssetStream, ClosingStopsTheDecodingThread) {
  const std::string content = testing::minified_script_text(kBigBytes, 3);
  const std::vector<std::uint8_t> stored = stored_stream(content, {"", SIZE_MAX, SIZE_MAX});
  PieceDecoder decoder(stored);
  auto feed = std::make_shared<AssetFeed>();
  GInputStream* stream = new_asset_stream(feed);
  g_object_unref(stream);  // the engine dropped the response
  EXPECT_FALSE(feed->wanted());
  feed->decode_rest(decoder);  // returns at once instead of decoding for nobody
  // Nothing was decoded for the stream: the decoder still stands at the start of the file.
  std::vector<std::uint8_t> rest;
  while (decoder.decode(rest, 1 << 20) == PieceDecoder::Step::more) {
  }
  EXPECT_EQ(rest.size(), content.size());
}

// ---- in a web view ----

struct Served {
  bundle_gen::BuiltBundle built;
  std::unique_ptr<bundle_gen::InMemoryBundle> view;
  std::vector<context::AssetEntry> entries;  // the view's, some damaged
  std::vector<std::uint8_t> cut, garbage;
  context::WebClientBundle bundle;
  context::SecuritySettings settings = context::make_security_settings();
};

Served* served = nullptr;

void answer(WebKitURISchemeRequest* request, gpointer) {
  answer_asset_request(request, served->bundle, served->settings);
}

TEST(AssetStreamE2e, AWebViewGetsWholeFilesAndFailedFetchesForDamagedOnes) {
  testing::DesktopSession session;
  for (const auto& [name, value] : session.environment()) setenv(name.c_str(), value.c_str(), 1);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  const std::string big = testing::minified_script_text(kBigBytes, 11);
  Served data;
  auto built = bundle_gen::build_bundle({{"/index.html", "<p>E2E-INDEX</p>"},
                                         {"/big.js", big},
                                         {"/cut.js", big + " "},
                                         {"/garbage.js", big + "  "}},
                                        {.quality = 5});
  ASSERT_TRUE(built);
  data.built = std::move(*built);
  data.view = std::make_unique<bundle_gen::InMemoryBundle>(data.built);
  data.bundle = data.view->bundle();
  data.entries.assign(data.bundle.assets.entries.begin(), data.bundle.assets.entries.end());
  for (auto& entry : data.entries) {
    std::vector<std::uint8_t> stored(entry.storedBytes.begin(), entry.storedBytes.end());
    if (entry.path == "/cut.js") {
      data.cut.assign(stored.begin(),
                      stored.begin() + static_cast<std::ptrdiff_t>(stored.size() / 2));
      entry.storedBytes = data.cut;
    } else if (entry.path == "/garbage.js") {
      data.garbage.assign(stored.size(), 0xff);  // damaged from its first byte
      entry.storedBytes = data.garbage;
    }
  }
  data.bundle.assets.entries = data.entries;
  served = &data;

  AssetWebView shown(answer);
  WebKitWebView* web_view = shown.view();

  // Each fetch reports its body's length and last byte, or its error.
  const std::string page =
      "<script>"
      "const get = (p) => fetch(p).then((r) => r.arrayBuffer()).then("
      "  (b) => b.byteLength + ':' + new Uint8Array(b)[b.byteLength - 1],"
      "  (e) => 'error:' + e.name);"
      "Promise.all(['big.js', 'cut.js', 'garbage.js'].map(get))"
      "  .then((all) => { document.title = 'done ' + all.join(' '); });"
      "</script>";
  std::string title;
  g_signal_connect(web_view, "notify::title",
                   G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer out) {
                     const char* t = webkit_web_view_get_title(v);
                     *static_cast<std::string*>(out) = t ? t : "";
                   }),
                   &title);
  webkit_web_view_load_html(web_view, page.c_str(), "vordan://localhost/t.html");
  const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  while (!title.starts_with("done") && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
  // The intact file whole; the file cut short fails the fetch; the one that does not decode at
  // all falls back to the start page, as a missing file does.
  EXPECT_EQ(title, "done " + std::to_string(big.size()) + ":" +
                       std::to_string(static_cast<unsigned char>(big.back())) +
                       " error:TypeError 16:62");
  served = nullptr;
}

}  // namespace
}  // namespace vordan::platform::gtk
