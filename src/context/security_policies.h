// The content security policies of the web client's pages and the setting that lets the shell
// add nonces and digests to them.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vordan::context {

// `policy` goes with every HTML page served from the bundle; `devPolicy` belongs to the
// development set-up (pages from the development server) and is never sent by a release run.
// Text form: directives joined by "; ", each its name and sources joined by blanks.
struct SecurityPolicies {
  std::string policy;
  std::string devPolicy;
};

// Which directives the shell must leave as stored when it adds nonces and digests: the flag form
// (true: every directive, false: none) or the list form (the named directives).
struct CspChangeLock {
  std::variant<bool, std::vector<std::string>> value = false;
};

// True when the lock lets the shell change `directive` (e.g. "script-src").
bool allows_csp_change(const CspChangeLock& lock, std::string_view directive);

// The security settings of the application context.
struct SecuritySettings {
  SecurityPolicies policies;
  CspChangeLock cspChangeLock;
};

// The web-font service of the start page: its stylesheet and font-file origins ("https://" and a
// host), fixed at build time.
std::string_view webfont_style_origin();
std::string_view webfont_file_origin();

// The two policies with their twelve directives in stored order.
SecurityPolicies make_security_policies();

// The policies and the lock in its flag form, false: the shell may change every directive.
SecuritySettings make_security_settings();

}  // namespace vordan::context
