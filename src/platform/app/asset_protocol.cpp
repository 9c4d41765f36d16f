/*
 * Maps asset-scheme request paths to stored bundle files and builds their responses. serve_asset
 * tries the four paths from asset_candidates in turn. Pages are fetched whole through
 * context::get_asset, while other files are decoded by a PieceDecoder only up to a first piece,
 * and the decoder is kept for the rest. make_asset_response picks the MIME type from the extension
 * table. For pages it calls rewrite_page_policy, which parses the stored policy into directives,
 * replaces the nonce placeholders in the body with random numbers, adds those numbers and the
 * bundle's digests to script-src and style-src, and writes the policy back out.
 */
#include "platform/app/asset_protocol.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "platform/os/unicode.h"

namespace vordan::platform {
namespace {

// The result for an empty request path, and the last fallback every request tries.
constexpr std::string_view kIndexPage = "/index.html";

// One table row; the extension is lowercase and has no dot, matching what mime_row compares
// against.
struct MimeRow {
  std::string_view extension;
  std::string_view type;
  bool text;  // served with charset=utf-8
};

// Module scripts and stylesheets are refused by the engine without the right type.
constexpr std::array kMimeTypes = {
    MimeRow{"html", "text/html", true},         MimeRow{"js", "text/javascript", true},
    MimeRow{"mjs", "text/javascript", true},    MimeRow{"css", "text/css", true},
    MimeRow{"json", "application/json", true},  MimeRow{"map", "application/json", true},
    MimeRow{"txt", "text/plain", true},         MimeRow{"xml", "application/xml", true},
    MimeRow{"svg", "image/svg+xml", true},      MimeRow{"rtf", "application/rtf", false},
    MimeRow{"png", "image/png", false},         MimeRow{"jpg", "image/jpeg", false},
    MimeRow{"jpeg", "image/jpeg", false},       MimeRow{"gif", "image/gif", false},
    MimeRow{"webp", "image/webp", false},       MimeRow{"avif", "image/avif", false},
    MimeRow{"ico", "image/x-icon", false},      MimeRow{"icns", "image/icns", false},
    MimeRow{"woff", "font/woff", false},        MimeRow{"woff2", "font/woff2", false},
    MimeRow{"ttf", "font/ttf", false},          MimeRow{"otf", "font/otf", false},
    MimeRow{"wasm", "application/wasm", false}, MimeRow{"mp3", "audio/mpeg", false},
    MimeRow{"ogg", "audio/ogg", false},         MimeRow{"wav", "audio/wav", false},
    MimeRow{"mp4", "video/mp4", false},         MimeRow{"webm", "video/webm", false},
    MimeRow{"pdf", "application/pdf", false},
};
constexpr std::string_view kBinaryType = "application/octet-stream";

// Takes the text after the last dot of the last path segment and lowercases it. So "/a.b/file" has
// no extension and "/x/App.JS" matches "js". A linear scan returns the first matching row, or
// null.
const MimeRow* mime_row(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  const std::string extension = os::ascii_lowercase_copy(name.substr(dot + 1));
  for (const auto& row : kMimeTypes) {
    if (row.extension == extension) return &row;
  }
  return nullptr;
}

// The pages whose responses carry the policy.
bool is_html_row(const MimeRow* row) { return row && row->extension == "html"; }

// Returns -1 for a non-hex character, which makes the caller keep the "%" literally.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One policy directive: its first word is the name, and the remaining words are its sources.
struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Splits on ';' and then on blanks, dropping pieces with no words, so "a b;;  ;c" gives a[b] and
// c[]. The loop runs while start <= size so that the text after the last ';' is read too. A
// trailing ';' only adds an empty piece, which is skipped. Repeated names stay as separate
// directives.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  while (start <= policy.size()) {
    const std::size_t end = std::min(policy.find(';', start), policy.size());
    const std::string_view text = policy.substr(start, end - start);
    Directive directive;
    for (std::size_t i = 0; i < text.size();) {
      while (i < text.size() && is_blank(text[i])) ++i;
      const std::size_t word = i;
      while (i < text.size() && !is_blank(text[i])) ++i;
      if (i == word) break;
      std::string token(text.substr(word, i - word));
      if (directive.name.empty()) {
        directive.name = std::move(token);
      } else {
        directive.sources.push_back(std::move(token));
      }
    }
    if (!directive.name.empty()) directives.push_back(std::move(directive));
    start = end + 1;
  }
  return directives;
}

// Joins directives with "; " and sources with single spaces, so a round trip normalises spacing
// and drops empty pieces: "a  b;;c" becomes "a b; c".
std::string write_policy(const std::vector<Directive>& directives) {
  std::string text;
  for (const auto& directive : directives) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    for (const auto& source : directive.sources) text += ' ' + source;
  }
  return text;
}

// Replaces every occurrence of `placeholder` by a fresh number; gives the numbers in page order.
std::vector<std::uint64_t> replace_placeholders(std::vector<std::uint8_t>& page,
                                                std::string_view placeholder,
                                                const RandomU64& random) {
  // When the placeholder never occurs, the function returns early and the page is not copied.
  // Otherwise the page is rebuilt in a new buffer: the bytes before each hit, then a fresh decimal
  // number. So "x__P__y__P__" becomes "x17y4" with numbers [17, 4]. The search resumes after each
  // replaced placeholder, never inside an inserted number.
  std::vector<std::uint64_t> numbers;
  auto next = std::search(page.begin(), page.end(), placeholder.begin(), placeholder.end());
  if (next == page.end()) return numbers;
  std::vector<std::uint8_t> out;
  out.reserve(page.size());
  auto from = page.begin();
  for (; next != page.end();
       next = std::search(from, page.end(), placeholder.begin(), placeholder.end())) {
    out.insert(out.end(), from, next);
    const std::uint64_t number = random();
    numbers.push_back(number);
    const std::string decimal = std::to_string(number);
    out.insert(out.end(), decimal.begin(), decimal.end());
    from = next + static_cast<std::ptrdiff_t>(placeholder.size());
  }
  out.insert(out.end(), from, page.end());
  page = std::move(out);
  return numbers;
}

// With neither nonces nor digests, the directive keeps its stored form. Otherwise the first
// directive with that name is used, or a new one is appended. 'self' is added once if absent, then
// each nonce as 'nonce-N', then each digest text as given.
void add_sources(std::vector<Directive>& directives, std::string_view name,
                 const std::vector<std::uint64_t>& nonces,
                 const std::vector<std::string_view>& digests) {
  if (nonces.empty() && digests.empty()) return;
  auto it = std::find_if(directives.begin(), directives.end(),
                         [&](const Directive& d) { return d.name == name; });
  if (it == directives.end()) it = directives.insert(directives.end(), {std::string(name), {}});
  auto& sources = it->sources;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) {
    sources.emplace_back("'self'");
  }
  for (const std::uint64_t nonce : nonces)
    sources.push_back("'nonce-" + std::to_string(nonce) + "'");
  for (const auto digest : digests) sources.emplace_back(digest);
}

// The stored paths a request tries, in lookup order.
std::array<std::string, 4> asset_candidates(std::string_view request_path) {
  // For example, "/docs?x=1" tries "/docs", "/docs.html", "/docs/index.html", then "/index.html".
  const std::string path = asset_path_from_request(request_path);
  return {path, path + ".html", path + "/index.html", std::string(kIndexPage)};
}

// The response for the stored file at `stored_path` with its type filled in and `body` as given;
// a page gets the policy rewritten for it (and its placeholders replaced in the body).
AssetResponse make_asset_response(const context::WebClientBundle& bundle,
                                  const context::SecuritySettings& settings,
                                  std::string_view stored_path, std::vector<std::uint8_t> body,
                                  const RandomU64& random) {
  AssetResponse response;
  response.path = stored_path;
  response.body = std::move(body);
  const MimeRow* row = mime_row(stored_path);
  // An unknown extension gets octet-stream without a charset; only rows marked text get ";
  // charset=utf-8".
  response.mimeType = row ? row->type : kBinaryType;
  response.contentType = response.mimeType;
  if (row && row->text) response.contentType += "; charset=utf-8";
  if (is_html_row(row)) {
    // The body has already been moved into the response, so the placeholders are replaced in the
    // bytes that are actually sent.
    const auto digests = context::page_csp_hashes(bundle, stored_path);
    response.contentSecurityPolicy = rewrite_page_policy(
        settings.policies.policy, digests, settings.cspChangeLock, response.body, random);
  }
  return response;
}

}  // namespace

// Cuts at the first '?' or '#', then decodes percent escapes in a single pass. So "a%2Fb%zz?q"
// becomes "/a/b%zz", and "%252F" yields "%2F", not '/'. The check i + 2 < size requires both hex
// digits to be present before decoding.
std::string asset_path_from_request(std::string_view request_path) {
  request_path =
      request_path.substr(0, std::min(request_path.find_first_of("?#"), request_path.size()));
  std::string path;
  path.reserve(request_path.size() + 1);
  for (std::size_t i = 0; i < request_path.size(); ++i) {
    const char c = request_path[i];
    if (c == '%' && i + 2 < request_path.size()) {
      const int high = hex_value(request_path[i + 1]);
      const int low = hex_value(request_path[i + 2]);
      if (high >= 0 && low >= 0) {
        path += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    path += c;
  }
  if (path.empty()) return std::string(kIndexPage);
  if (path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

std::string_view mime_type_for_path(std::string_view path) {
  const MimeRow* row = mime_row(path);
  return row ? row->type : kBinaryType;
}

std::string rewrite_page_policy(std::string_view policy,
                                std::span<const context::ScriptDigest> digests,
                                const context::CspChangeLock& lock, std::vector<std::uint8_t>& page,
                                const RandomU64& random) {
  // Works on a parsed copy; directives that are not changed still come back out through
  // write_policy with normalised spacing.
  std::vector<Directive> directives = parse_policy(policy);
  std::vector<std::string_view> script_digests, style_digests;
  for (const auto& digest : digests) {
    (digest.kind == context::ScriptDigest::kStyle ? style_digests : script_digests)
        .push_back(digest.source);
  }
  // Script placeholders are replaced before style ones, so the random numbers are drawn first for
  // every script nonce, then for every style nonce.
  if (context::allows_csp_change(lock, "script-src")) {
    add_sources(directives, "script-src",
                replace_placeholders(page, kScriptNoncePlaceholder, random), script_digests);
  }
  if (context::allows_csp_change(lock, "style-src")) {
    add_sources(directives, "style-src", replace_placeholders(page, kStyleNoncePlaceholder, random),
                style_digests);
  }
  return write_policy(directives);
}

bool is_page_path(std::string_view stored_path) { return is_html_row(mime_row(stored_path)); }

std::optional<ServedAsset> serve_asset(const context::WebClientBundle& bundle,
                                       const context::SecuritySettings& settings,
                                       std::string_view request_path, const RandomU64& random,
                                       std::size_t first_piece_bytes) {
  for (const auto& candidate : asset_candidates(request_path)) {
    // A missing page falls through to the next candidate, just like a missing file.
    if (is_page_path(candidate)) {
      auto content = context::get_asset(bundle, candidate);
      if (!content) continue;
      return ServedAsset{
          make_asset_response(bundle, settings, candidate, std::move(*content), random), nullptr};
    }
    // Other files are found by index and decoded only up to first_piece_bytes. The decoder lives
    // on the heap so it can outlive this call as served.rest.
    const auto index = context::find_asset_index(bundle.assets, candidate);
    if (!index) continue;
    auto decoder = std::make_unique<PieceDecoder>(bundle.assets.entries[*index].storedBytes);
    std::vector<std::uint8_t> first;
    const PieceDecoder::Step step = decoder->decode(first, first_piece_bytes);
    if (step == PieceDecoder::Step::damaged) continue;  // as for a stream that does not decode
    ServedAsset served{make_asset_response(bundle, settings, candidate, std::move(first), random),
                       nullptr};
    // Only a stream with more to come keeps its decoder; a file finished within the first piece
    // leaves rest null.
    if (step == PieceDecoder::Step::more) served.rest = std::move(decoder);
    return served;
  }
  // None of the four candidates was both stored and decodable, not even the index page.
  return std::nullopt;
}

}  // namespace vordan::platform
