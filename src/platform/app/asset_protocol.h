// The answers of the asset scheme: which stored file a request gets, its MIME type, and for HTML
// pages the production security policy with nonces and digests. Pure logic over the bundle; the
// GTK layer turns a ServedAsset into a scheme response and streams the rest of a longer file.
// Nothing here reads the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/security_policies.h"
#include "context/web_client_bundle.h"
#include "platform/app/piece_decoder.h"

namespace vordan::platform {

// A source of fresh random numbers for nonces (the OS layer's random_u64 in the program).
using RandomU64 = std::function<std::uint64_t()>;

inline constexpr std::string_view kScriptNoncePlaceholder = "__MARLO_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__MARLO_STYLE_NONCE__";

struct AssetResponse {
  std::string path;         // the stored path actually served, after the fallbacks
  std::string mimeType;     // "text/html"
  std::string contentType;  // the MIME type, with "; charset=utf-8" for text formats
  std::vector<std::uint8_t> body;
  // The Content-Security-Policy header: present for HTML pages only.
  std::optional<std::string> contentSecurityPolicy;
};

// The stored path a request path names: query and fragment dropped, percent escapes decoded
// (a "%" without two hex digits stays as it is), "/" put in front when missing; empty stands for
// "/index.html". The result may hold any bytes.
std::string asset_path_from_request(std::string_view request_path);

// The MIME type for a stored path's extension (letter case ignored); "application/octet-stream"
// for an unknown one.
std::string_view mime_type_for_path(std::string_view path);

// The policy for one HTML page. Each occurrence of a nonce placeholder in `page` is replaced by
// a fresh number from `random` in decimal; "script-src" (and "style-src") gains "'self'" when
// missing, one "'nonce-N'" per occurrence in page order, then the digests of its kind (kind
// ScriptDigest::kStyle goes to style-src, every other kind to script-src). A directive that the
// lock forbids to change is left alone, and so are its placeholders. Directives stay in stored
// order; a missing directive that gains sources is appended.
std::string rewrite_page_policy(std::string_view policy,
                                std::span<const context::ScriptDigest> digests,
                                const context::CspChangeLock& lock, std::vector<std::uint8_t>& page,
                                const RandomU64& random);

// Whether a stored path is a page (an ".html" extension, letter case ignored): pages carry the
// policy and are served whole, since their nonces are only known once the page is decoded.
bool is_page_path(std::string_view stored_path);

// How much of a file that is not a page is decoded before its response goes out: a file that ends
// within it is served whole, and a stream damaged this early still lets the request fall back to
// the next path.
inline constexpr std::size_t kFirstPieceBytes = 16 * 1024;

// The answer to a request. A page, and any other file that ends within its first piece, comes
// whole in `response.body`; for a longer file the body holds the first piece and `rest` decodes
// what follows it.
struct ServedAsset {
  AssetResponse response;
  std::unique_ptr<PieceDecoder> rest;
};

// The answer to a request path: the first of the path, path + ".html", path + "/index.html" and
// "/index.html" that is stored and decodes (a page whole, another file as far as its first
// `first_piece_bytes` > 0); nothing only when none does. A page gets the production policy of
// `settings` rewritten for it and its nonce placeholders replaced from `random`; other files get
// no policy. Callable from any thread (the bundle is constant; `random` must be too).
std::optional<ServedAsset> serve_asset(const context::WebClientBundle& bundle,
                                       const context::SecuritySettings& settings,
                                       std::string_view request_path, const RandomU64& random,
                                       std::size_t first_piece_bytes = kFirstPieceBytes);

}  // namespace vordan::platform
