// The answers of the asset scheme: which stored file a request gets, its MIME type, and for HTML
// pages the production security policy with nonces and digests. Pure logic over the bundle; the
// GTK layer turns an AssetResponse into a scheme response. Nothing here reads the disk.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/security_policies.h"
#include "context/web_client_bundle.h"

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

// The stored paths a request tries, in lookup order: the path, path + ".html",
// path + "/index.html", then "/index.html".
std::array<std::string, 4> asset_candidates(std::string_view request_path);

// Whether a stored path is a page (an ".html" extension, letter case ignored): pages carry the
// policy and are served whole, since their nonces are only known once the page is decoded.
bool is_page_path(std::string_view stored_path);

// The response for the stored file at `stored_path` with its type filled in and `body` as given;
// a page gets the production policy of `settings` rewritten for it (and its placeholders
// replaced in the body), other files none.
AssetResponse make_asset_response(const context::WebClientBundle& bundle,
                                  const context::SecuritySettings& settings,
                                  std::string_view stored_path, std::vector<std::uint8_t> body,
                                  const RandomU64& random);

// The response to a request path: the first of asset_candidates that is stored and decodes,
// whole; nothing only when none does. Callable from any thread (the bundle is constant; `random`
// must be too).
std::optional<AssetResponse> serve_asset(const context::WebClientBundle& bundle,
                                         const context::SecuritySettings& settings,
                                         std::string_view request_path, const RandomU64& random);

}  // namespace vordan::platform
