/*
 * Checks how the custom scheme serves bundled web assets: turning a request string into a bundle
 * path, picking a MIME type, rewriting a page's security policy with fresh nonces and digests, and
 * what serve_asset answers for bundles built in memory. The table tests feed fixed inputs and
 * compare exact strings. rewrite_page_policy draws its nonces from a FixedRandom, so the number of
 * draws is checked as well. The AssetScheme fixture builds one bundle per test and serves it with
 * a counting random source. It can also swap in a damaged stream for one path while every other
 * stream stays intact.
 */
#include "platform/app/asset_protocol.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "bundle_builder.h"
#include "support/synthetic_web_client.h"

namespace vordan::platform {
namespace {

using context::CspChangeLock;
using context::ScriptDigest;

// Copies each char into a byte so test pages can go to functions that edit byte buffers in place;
// text() turns them back into a string for comparison.
std::vector<std::uint8_t> bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}
std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// Hands out the given numbers in order and counts the draws.
struct FixedRandom {
  std::vector<std::uint64_t> numbers;
  // Shared so the count kept by every copy of the source lambda can still be read by the test
  // after the copy has been used up.
  std::shared_ptr<std::size_t> draws = std::make_shared<std::size_t>(0);
  RandomU64 source() const {
    // The numbers are captured by copy. at() throws std::out_of_range when more numbers are drawn
    // than were listed, so an extra draw fails the test instead of reading past the end.
    return [numbers = numbers, draws = draws] { return numbers.at((*draws)++); };
  }
};

// Query and fragment are cut at whichever of '?' or '#' comes first. An empty result becomes
// /index.html while a bare / stays /, and a missing leading slash is added. Percent escapes decode
// byte by byte: %2e%2e gives .. and %00 gives a NUL byte, which is why that expected path is built
// with an explicit length of 4. Escapes that are not two hex digits, such as %zz or a trailing %4,
// stay literal.
TEST(AssetPath, FromRequestPath) {
  const struct {
    std::string request;
    std::string path;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/"},
      {"?page=2", "/index.html"},
      {"#top", "/index.html"},
      {"/app.js?v=3#x", "/app.js"},
      {"/a#b?c", "/a"},
      {"/img/lo32%20(1).jpg", "/img/lo32 (1).jpg"},
      {"/%C3%A9t%c3%a9", "/\xc3\xa9t\xc3\xa9"},
      {"/%2e%2e/x", "/../x"},
      {"/%zz%4", "/%zz%4"},
      {"/100%", "/100%"},
      {"/a%00b", std::string("/a\0b", 4)},
      {"index.html", "/index.html"},
      {"/\xff\xfe", "/\xff\xfe"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_path_from_request(c.request), c.path) << c.request;
}

TEST(AssetPath, MimeTypes) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/main-4WPC7HCT.js", "text/javascript"},
      {"/styles-O2UNXUC5.css", "text/css"},
      {"/prerendered-routes.json", "application/json"},
      {"/assets/shapes.svg", "image/svg+xml"},
      {"/assets/img/lo32.png", "image/png"},
      {"/assets/img/lo32 (1).jpg", "image/jpeg"},
      {"/assets/img/PHOTO.JPG", "image/jpeg"},
      {"/assets/icon/favicon.ico", "image/x-icon"},
      {"/assets/legal/vordan-cluf.txt", "text/plain"},
      {"/assets/legal/vordan-cluf.rtf", "application/rtf"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/no-extension", "application/octet-stream"},
      {"/dotted.dir/file", "application/octet-stream"},
      {"/unknown.xyz", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for_path(c.path), c.type) << c.path;
}

// Its style-src already lists extra sources, so the cases show nonces and digests being appended
// after them rather than replacing them.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' https://f.example";

TEST(PagePolicy, RewriteCases) {
  // Both digests are of kind 0, the kind that goes to script-src.
  const std::vector<ScriptDigest> two_scripts = {{0, "'sha256-A'"}, {0, "'sha256-B'"}};
  // Of kinds 0, 1 and 7, only kind 1 lands in style-src, as the fifth case shows.
  const std::vector<ScriptDigest> mixed = {{0, "'sha256-S'"}, {1, "'sha256-T'"}, {7, "'sha256-U'"}};
  const struct {
    const char* label;
    std::string_view policy;
    std::string page;
    std::vector<ScriptDigest> digests;
    // An empty lock changes nothing, CspChangeLock{true} freezes every directive, and a list of
    // names freezes only those directives.
    CspChangeLock lock;
    // Returned in order, one per placeholder replaced. The first row uses the largest uint64 to
    // show the nonce is written as its full decimal value.
    std::vector<std::uint64_t> randoms;
    std::string expected_policy;
    std::string expected_page;
  } cases[] = {
      {"two style placeholders: two numbers, two nonces in order",
       kPolicy,
       "<style nonce=\"__MARLO_STYLE_NONCE__\">a</style><style nonce=\"__MARLO_STYLE_NONCE__\">",
       {},
       {},
       {18446744073709551615ULL, 42},
       "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' "
       "https://f.example 'nonce-18446744073709551615' 'nonce-42'",
       "<style nonce=\"18446744073709551615\">a</style><style nonce=\"42\">"},
      {"no placeholder and no digests: unchanged",
       kPolicy,
       "<p>x</p>",
       {},
       {},
       {},
       std::string(kPolicy),
       "<p>x</p>"},
      {"script-src gets 'self', the nonces, then the digests",
       "script-src https://s.example",
       "__MARLO_SCRIPT_NONCE__ __MARLO_SCRIPT_NONCE__",
       two_scripts,
       {},
       {7, 8},
       "script-src https://s.example 'self' 'nonce-7' 'nonce-8' 'sha256-A' 'sha256-B'",
       "7 8"},
      {"missing directives are added at the end",
       "default-src 'self'",
       "__MARLO_STYLE_NONCE__",
       two_scripts,
       {},
       {5},
       "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self' 'nonce-5'",
       "5"},
      {"style digests go to style-src, any other kind to script-src",
       kPolicy,
       "",
       mixed,
       {},
       {},
       "default-src 'self'; script-src 'self' 'sha256-S' 'sha256-U'; style-src 'self' "
       "'unsafe-inline' https://f.example 'sha256-T'",
       ""},
      {"locked flag: nothing changes, placeholders stay",
       kPolicy,
       "__MARLO_SCRIPT_NONCE__ __MARLO_STYLE_NONCE__",
       two_scripts,
       CspChangeLock{true},
       {},
       std::string(kPolicy),
       "__MARLO_SCRIPT_NONCE__ __MARLO_STYLE_NONCE__"},
      {"locked script-src only",
       kPolicy,
       "__MARLO_SCRIPT_NONCE__ __MARLO_STYLE_NONCE__",
       two_scripts,
       CspChangeLock{std::vector<std::string>{"script-src"}},
       {9},
       "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' "
       "https://f.example 'nonce-9'",
       "__MARLO_SCRIPT_NONCE__ 9"},
      {"loose separators are written back in the standard form",
       "  default-src   'self' ;;script-src 'self';  ",
       "",
       two_scripts,
       {},
       {},
       "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'",
       ""},
      {"a placeholder cut short is left alone",
       kPolicy,
       "__MARLO_STYLE_NONCE_",
       {},
       {},
       {},
       std::string(kPolicy),
       "__MARLO_STYLE_NONCE_"},
  };
  for (const auto& c : cases) {
    // A fresh source per case, so draw counts never carry over between rows.
    FixedRandom random{c.randoms};
    auto page = bytes(c.page);
    // The rewritten policy is returned, while the page bytes are edited in place and checked on
    // the next line.
    EXPECT_EQ(rewrite_page_policy(c.policy, c.digests, c.lock, page, random.source()),
              c.expected_policy)
        << c.label;
    EXPECT_EQ(text(page), c.expected_page) << c.label;
    // Each replaced placeholder draws exactly one number, and a locked directive or a cut-short
    // placeholder draws none. With only script-src locked, the style placeholder draws 9 and the
    // script placeholder is left as it was.
    EXPECT_EQ(*random.draws, c.randoms.size()) << c.label;
  }
}

// A small client served through the scheme logic.
class AssetScheme : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = bundle_gen::build_bundle(
        {
            {"/index.html", "<script src=\"app.js\"></script>"},
            {"/about.html", "<p>about</p>"},
            {"/docs/index.html", "<p>docs</p>"},
            {"/app.js", "console.log(1)"},
            {"/img/a b.png", "\x89PNG"},
            {"/compat/webview-trop-ancienne.html",
             "<style nonce=\"__MARLO_STYLE_NONCE__\"></style>"},
            {"/big.json", big_},
        },
        {.quality = 5});
    // A fatal failure in SetUp keeps the test body from running on a bundle that was never built.
    ASSERT_TRUE(built) << built.error().message;
    built_ = std::move(*built);
    // view_ reads built_, so built_ is moved into place before the view is made. bundle_ is what
    // serve() uses and what replace_stream edits.
    view_.emplace(built_);
    bundle_ = view_->bundle();
  }

  // The default first piece is kFirstPieceBytes, so only tests that pass a smaller size see a
  // split response.
  std::optional<ServedAsset> serve(std::string_view request,
                                   std::size_t first_piece = kFirstPieceBytes) {
    // Each call continues from draws_, so nonces run 1001, 1002 and onward across the whole test
    // instead of restarting at each serve.
    const RandomU64 random = [this] { return ++draws_; };
    return serve_asset(bundle_, settings_, request, random, first_piece);
  }

  // Serves from a copy of the bundle in which only the stream of `path` is `stored`.
  void replace_stream(std::string_view path, std::span<const std::uint8_t> stored) {
    // Starts from the intact entries every time, so in a loop only the current case's stream is
    // damaged and any earlier damage is gone.
    const auto intact = view_->bundle().assets.entries;
    entries_.assign(intact.begin(), intact.end());
    // The index is dereferenced without a check, so path must be in the bundle.
    entries_[*context::find_asset_index(bundle_.assets, path)].storedBytes = stored;
    bundle_.assets.entries = entries_;
  }
  // Reads from view_ rather than bundle_, so it returns the intact stream even after
  // replace_stream.
  std::span<const std::uint8_t> stream_of(std::string_view path) const {
    const context::AssetTable& intact = view_->bundle().assets;
    return intact.entries[*context::find_asset_index(intact, path)].storedBytes;
  }

  const std::string big_ = testing::minified_script_text(40'000, 5);
  bundle_gen::BuiltBundle built_;
  std::optional<bundle_gen::InMemoryBundle> view_;
  context::WebClientBundle bundle_;
  std::vector<context::AssetEntry> entries_;
  context::SecuritySettings settings_ = context::make_security_settings();
  // serve() pre-increments, so the first nonce drawn in a test is 1001.
  std::uint64_t draws_ = 1000;
};

// /about finds /about.html and /docs finds /docs/index.html. Every request whose path is not in
// the bundle gets /index.html: routes, paths that decode to .. or hold a NUL byte, invalid UTF-8,
// and a 100 001 character path. Text types carry a utf-8 charset, while image/png does not.
TEST_F(AssetScheme, LookupOrderAndFallbacks) {
  const std::string very_long = "/" + std::string(100'000, 'a');
  const struct {
    std::string request;
    const char* served;
    const char* content_type;
  } cases[] = {
      {"/app.js", "/app.js", "text/javascript; charset=utf-8"},
      {"/app.js?v=2", "/app.js", "text/javascript; charset=utf-8"},
      {"/img/a%20b.png", "/img/a b.png", "image/png"},
      {"/about", "/about.html", "text/html; charset=utf-8"},
      {"/docs", "/docs/index.html", "text/html; charset=utf-8"},
      {"", "/index.html", "text/html; charset=utf-8"},
      {"/", "/index.html", "text/html; charset=utf-8"},
      {"/ecoles/12/eleves", "/index.html", "text/html; charset=utf-8"},
      {"index.html", "/index.html", "text/html; charset=utf-8"},
      {"/../../etc/passwd", "/index.html", "text/html; charset=utf-8"},
      {"/..", "/index.html", "text/html; charset=utf-8"},
      {"/%2e%2e/app.js", "/index.html", "text/html; charset=utf-8"},
      {"/\xff\xfe\xc3", "/index.html", "text/html; charset=utf-8"},
      {"/app.js%00.png", "/index.html", "text/html; charset=utf-8"},
      {very_long, "/index.html", "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    const auto served = serve(c.request);
    // Messages show only the first 40 characters so the very long request does not flood the log.
    ASSERT_TRUE(served) << c.request.substr(0, 40);
    EXPECT_EQ(served->response.path, c.served) << c.request.substr(0, 40);
    EXPECT_EQ(served->response.contentType, c.content_type) << c.request.substr(0, 40);
    // Only pages carry the policy, also when they answer a route.
    EXPECT_EQ(served->response.contentSecurityPolicy.has_value(), c.content_type[5] == 'h')
        << c.request.substr(0, 40);
    EXPECT_FALSE(served->rest) << "small files come whole";
  }
}

// The index page has no placeholder, so it draws no number, which is why the compat page served
// next gets 1001. Its policy only gains the digest of app.js.
TEST_F(AssetScheme, PagesCarryTheProductionPolicyWithNoncesAndDigests) {
  const std::string digest = bundle_gen::sha256_source("console.log(1)");
  const auto served_index = serve("/index.html");
  ASSERT_TRUE(served_index);
  const AssetResponse* index = &served_index->response;
  const std::string production = settings_.policies.policy;
  // Relies on the production policy holding script-src 'self' directly followed by ; style-src.
  // The digest is spliced in between, and everything else is kept as it was.
  const std::string with_digest = production.substr(0, production.find("script-src 'self'")) +
                                  "script-src 'self' " + digest +
                                  production.substr(production.find("; style-src"));
  EXPECT_EQ(index->contentSecurityPolicy, with_digest);
  EXPECT_EQ(text(index->body), "<script src=\"app.js\"></script>");

  const auto served_compat = serve("/compat/webview-trop-ancienne.html");
  ASSERT_TRUE(served_compat);
  const AssetResponse* compat = &served_compat->response;
  EXPECT_EQ(text(compat->body), "<style nonce=\"1001\"></style>");
  // The nonce must sit right after the web font origin and right before font-src, at the end of
  // style-src.
  EXPECT_NE(compat->contentSecurityPolicy->find(std::string(context::webfont_style_origin()) +
                                                " 'nonce-1001'; font-src"),
            std::string::npos)
      << *compat->contentSecurityPolicy;

  // Every response draws its own nonces.
  EXPECT_EQ(text(serve("/compat/webview-trop-ancienne.html")->response.body),
            "<style nonce=\"1002\"></style>");
}

// A stream found damaged before the response goes out counts as missing: the next path answers.
TEST_F(AssetScheme, DamagedStreamsFallBackToTheNextPath) {
  // XORs every byte with 0x5a, so the stream keeps its length but none of its content.
  const auto garbage_of = [this](std::string_view path) {
    std::vector<std::uint8_t> bytes(stream_of(path).begin(), stream_of(path).end());
    for (auto& b : bytes) b ^= 0x5a;
    return bytes;
  };
  const struct {
    const char* label;
    const char* damaged;
    bool cut;  // else every byte flipped
    const char* request;
    const char* served;
  } cases[] = {
      {"script cut short", "/app.js", true, "/app.js", "/index.html"},
      {"script garbled", "/app.js", false, "/app.js", "/index.html"},
      {"page cut short", "/about.html", true, "/about", "/index.html"},
      {"page garbled", "/docs/index.html", false, "/docs", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::span<const std::uint8_t> intact = stream_of(c.damaged);
    const std::vector<std::uint8_t> garbled = garbage_of(c.damaged);
    // Cut cases keep the first half of the intact stream, and the others get the flipped copy.
    replace_stream(c.damaged, c.cut ? intact.first(intact.size() / 2) : std::span(garbled));
    const auto served = serve(c.request);
    ASSERT_TRUE(served);
    // Every case ends at /index.html, /docs included, whose own target /docs/index.html is the
    // damaged one.
    EXPECT_EQ(served->response.path, c.served);
  }
}

// A file longer than the first piece: the response carries the piece, the decoder the rest. A page
// always comes whole; damage past the first piece shows only in the rest.
TEST_F(AssetScheme, LongerFilesComeAsTheirFirstPieceAndTheRest) {
  // Asks for up to 4096 bytes per step and loops while the decoder answers more. The last step,
  // done or damaged, is returned.
  const auto rest_of = [](PieceDecoder& decoder, std::vector<std::uint8_t>& out) {
    PieceDecoder::Step step;
    while ((step = decoder.decode(out, 4096)) == PieceDecoder::Step::more) {
    }
    return step;
  };
  // With a first piece of 100 bytes, the body is exactly the first 100 characters of big_ and the
  // decoder yields the remainder, so together they rebuild the file.
  auto big = serve("/big.json", 100);
  ASSERT_TRUE(big);
  // JSON counts as text here and so carries the utf-8 charset.
  EXPECT_EQ(big->response.contentType, "application/json; charset=utf-8");
  EXPECT_EQ(text(big->response.body), big_.substr(0, 100));
  ASSERT_TRUE(big->rest);
  std::vector<std::uint8_t> rest;
  EXPECT_EQ(rest_of(*big->rest, rest), PieceDecoder::Step::done);
  EXPECT_EQ(text(rest), big_.substr(100));

  // Even with a 4-byte first piece the page comes back whole, and rest is empty.
  const auto page = serve("/index.html", 4);
  ASSERT_TRUE(page);
  EXPECT_EQ(text(page->response.body), "<script src=\"app.js\"></script>");
  EXPECT_FALSE(page->rest);

  const std::span<const std::uint8_t> intact = stream_of("/big.json");
  // Keeps three quarters of the stream. The first 100 bytes still decode, so the response names
  // /big.json and not the fallback.
  replace_stream("/big.json", intact.first(intact.size() * 3 / 4));
  auto cut = serve("/big.json", 100);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->response.path, "/big.json");
  ASSERT_TRUE(cut->rest);
  rest.clear();
  // The end is reported as damaged, not done, once the decoder reaches the cut.
  EXPECT_EQ(rest_of(*cut->rest, rest), PieceDecoder::Step::damaged);
}

// With no /index.html in the bundle there is nothing to fall back on. A known path is still
// served, while / and the empty request give an empty optional.
TEST(AssetSchemeWithoutStartPage, UnknownPathsFindNothing) {
  auto built = bundle_gen::build_bundle({{"/app.js", "x"}}, {.quality = 1});
  ASSERT_TRUE(built);
  bundle_gen::InMemoryBundle view(*built);
  const auto settings = context::make_security_settings();
  const RandomU64 random = [] { return std::uint64_t{1}; };
  EXPECT_TRUE(serve_asset(view.bundle(), settings, "/app.js", random));
  EXPECT_FALSE(serve_asset(view.bundle(), settings, "/", random));
  EXPECT_FALSE(serve_asset(view.bundle(), settings, "", random));
}

}  // namespace
}  // namespace vordan::platform
