/*
 * Pins the exact content security policy strings that make_security_policies returns for
 * production and for development, with the two web-font origins spliced into the style and font
 * directives. It also checks that allows_csp_change honours both forms of the change lock.
 */
#include "context/security_policies.h"

#include <gtest/gtest.h>

#include <string>

namespace vordan::context {
namespace {

// Directives are joined by "; " with no trailing separator. The web-font origins come from
// functions, so the expected text follows them if they change.
TEST(SecurityPolicies, ProductionPolicyHasTheTwelveDirectivesInOrder) {
  const std::string style = std::string(webfont_style_origin());
  const std::string font = std::string(webfont_file_origin());
  EXPECT_EQ(make_security_policies().policy,
            "default-src 'self'; "
            "script-src 'self'; "
            "style-src 'self' 'unsafe-inline' " +
                style +
                "; "
                "font-src 'self' data: " +
                font +
                "; "
                "img-src 'self' data: blob: https: http://127.0.0.1:3741 http://localhost:3741; "
                "connect-src 'self' ipc: http://ipc.localhost https: http://127.0.0.1:* "
                "http://localhost:*; "
                "media-src 'self' data: blob: http://127.0.0.1:* http://localhost:*; "
                "frame-src 'self' data: blob: https: http://127.0.0.1:* http://localhost:*; "
                "worker-src 'self' blob:; "
                "object-src 'none'; "
                "base-uri 'self'; "
                "form-action 'self'");
}

// Compared with production, development adds data: and blob: to default-src, and it allows inline
// and eval scripts plus ports 8100 and 8101 on both local hosts. It also opens img-src to any
// local port and adds ws: on any local port to connect-src.
TEST(SecurityPolicies, DevelopmentPolicyDiffersInFourDirectives) {
  const std::string style = std::string(webfont_style_origin());
  const std::string font = std::string(webfont_file_origin());
  EXPECT_EQ(make_security_policies().devPolicy,
            "default-src 'self' data: blob:; "
            "script-src 'self' 'unsafe-inline' 'unsafe-eval' http://localhost:8100 "
            "http://localhost:8101 http://127.0.0.1:8100 http://127.0.0.1:8101; "
            "style-src 'self' 'unsafe-inline' " +
                style +
                "; "
                "font-src 'self' data: " +
                font +
                "; "
                "img-src 'self' data: blob: https: http://127.0.0.1:* http://localhost:*; "
                "connect-src 'self' ipc: http://ipc.localhost https: http://127.0.0.1:* "
                "http://localhost:* ws://localhost:* ws://127.0.0.1:*; "
                "media-src 'self' data: blob: http://127.0.0.1:* http://localhost:*; "
                "frame-src 'self' data: blob: https: http://127.0.0.1:* http://localhost:*; "
                "worker-src 'self' blob:; "
                "object-src 'none'; "
                "base-uri 'self'; "
                "form-action 'self'");
}

TEST(SecurityPolicies, WebFontOriginsAreOneHttpsHostEach) {
  for (const std::string_view origin : {webfont_style_origin(), webfont_file_origin()}) {
    EXPECT_EQ(origin.substr(0, 8), "https://") << origin;
    EXPECT_EQ(origin.find_first_of(" ;'\""), std::string_view::npos) << origin;
  }
}

// A lock of true blocks every directive, and a list blocks only the directive names it holds. The
// default settings' lock allows changes to both script-src and style-src.
TEST(SecurityPolicies, ChangeLockForms) {
  EXPECT_TRUE(allows_csp_change(make_security_settings().cspChangeLock, "script-src"));
  EXPECT_TRUE(allows_csp_change(make_security_settings().cspChangeLock, "style-src"));
  EXPECT_FALSE(allows_csp_change(CspChangeLock{true}, "script-src"));
  const CspChangeLock list{std::vector<std::string>{"style-src"}};
  EXPECT_TRUE(allows_csp_change(list, "script-src"));
  EXPECT_FALSE(allows_csp_change(list, "style-src"));
}

}  // namespace
}  // namespace vordan::context
