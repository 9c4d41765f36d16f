/*
 * Builds the two content security policies as directive strings joined by "; ", and answers
 * whether a CSP change lock leaves a directive open. The web-font origins are fixed at build time
 * through two macros that must be defined. Directives shared by both policies are built once, so
 * the release and development texts cannot drift apart in them.
 */
#include "context/security_policies.h"

#include <algorithm>
#include <initializer_list>

#ifndef VORDAN_WEBFONT_STYLE_ORIGIN
#error "VORDAN_WEBFONT_STYLE_ORIGIN must be defined by the build"
#endif
#ifndef VORDAN_WEBFONT_FILE_ORIGIN
#error "VORDAN_WEBFONT_FILE_ORIGIN must be defined by the build"
#endif

namespace vordan::context {
namespace {

// Puts "; " only between directives: {"a", "b"} gives "a; b", and an empty list gives "".
std::string join_directives(std::initializer_list<std::string> directives) {
  std::string text;
  for (const auto& directive : directives) {
    if (!text.empty()) text += "; ";
    text += directive;
  }
  return text;
}

}  // namespace

bool allows_csp_change(const CspChangeLock& lock, std::string_view directive) {
  // In the flag form, true locks every directive, so nothing may change; false locks none.
  if (const bool* all = std::get_if<bool>(&lock.value)) return !*all;
  const auto& locked = std::get<std::vector<std::string>>(lock.value);
  // In the list form, a directive is open unless it is named exactly. With the list
  // {"script-src"}, "script-src" gives false and "style-src" gives true; the comparison is byte
  // for byte, so case matters.
  return std::find(locked.begin(), locked.end(), directive) == locked.end();
}

std::string_view webfont_style_origin() { return VORDAN_WEBFONT_STYLE_ORIGIN; }
std::string_view webfont_file_origin() { return VORDAN_WEBFONT_FILE_ORIGIN; }

SecurityPolicies make_security_policies() {
  const std::string style_src =
      "style-src 'self' 'unsafe-inline' " + std::string(webfont_style_origin());
  const std::string font_src = "font-src 'self' data: " + std::string(webfont_file_origin());
  const std::string media_src =
      "media-src 'self' data: blob: http://127.0.0.1:* http://localhost:*";
  const std::string frame_src =
      "frame-src 'self' data: blob: https: http://127.0.0.1:* http://localhost:*";
  const std::string worker_src = "worker-src 'self' blob:";
  const std::string object_src = "object-src 'none'";
  const std::string base_uri = "base-uri 'self'";
  const std::string form_action = "form-action 'self'";

  SecurityPolicies policies;
  policies.policy = join_directives({
      "default-src 'self'",
      "script-src 'self'",
      style_src,
      font_src,
      "img-src 'self' data: blob: https: http://127.0.0.1:3741 http://localhost:3741",
      "connect-src 'self' ipc: http://ipc.localhost https: http://127.0.0.1:* http://localhost:*",
      media_src,
      frame_src,
      worker_src,
      object_src,
      base_uri,
      form_action,
  });
  // Differs from the release policy only in default-src, script-src, img-src and connect-src.
  // These additionally allow data and blob defaults, inline and evaluated scripts, the development
  // server's script origins, images from any local port and WebSocket connections to local hosts.
  policies.devPolicy = join_directives({
      "default-src 'self' data: blob:",
      "script-src 'self' 'unsafe-inline' 'unsafe-eval' http://localhost:8100 "
      "http://localhost:8101 http://127.0.0.1:8100 http://127.0.0.1:8101",
      style_src,
      font_src,
      "img-src 'self' data: blob: https: http://127.0.0.1:* http://localhost:*",
      "connect-src 'self' ipc: http://ipc.localhost https: http://127.0.0.1:* http://localhost:* "
      "ws://localhost:* ws://127.0.0.1:*",
      media_src,
      frame_src,
      worker_src,
      object_src,
      base_uri,
      form_action,
  });
  return policies;
}

SecuritySettings make_security_settings() {
  return {make_security_policies(), CspChangeLock{false}};
}

}  // namespace vordan::context
