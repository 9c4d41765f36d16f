/*
 * Tests check_command_permission against the authority made by build_permission_authority and
 * against hand-made ones. Commands are looked up by exact name in allowedCommands and
 * deniedCommands, and each CommandGrant carries an execution context plus window and webview label
 * patterns. A refusal's message names the command as called. In the shown cases, plugin commands
 * need a matching grant and no matching denial. Commands without the "plugin:" prefix pass locally
 * unless applicationCommandCheck is set.
 */
#include "platform/app/permission_check.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vordan::platform {
namespace {

using context::CommandGrant;
using context::ExecutionContext;
using context::PermissionAuthority;

constexpr ExecutionContext kLocal = ExecutionContext::kLocal;
constexpr ExecutionContext kRemote = ExecutionContext::kRemote;

// The authority is built on the first call and shared by every case through a function-local
// static. A failed build is recorded through EXPECT_TRUE.
const PermissionAuthority& built() {
  static const PermissionAuthority authority = [] {
    auto result = context::build_permission_authority();
    EXPECT_TRUE(result.has_value());
    return std::move(*result);
  }();
  return authority;
}

struct CheckCase {
  const char* label;
  const char* command;
  ExecutionContext origin;
  const char* window;
  bool granted;
};

// Prints the command and window so that a failing case is readable.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.command << " from " << c.window; }

class BuiltAuthorityCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(BuiltAuthorityCheck, GrantsOrRefusesWithTheNameAsCalled) {
  const CheckCase& c = GetParam();
  // The window label is also passed as the webview label.
  auto result = check_command_permission(built(), c.command, {c.origin, c.window, c.window});
  if (c.granted) {
    EXPECT_TRUE(result.has_value()) << result.error().message;
  } else {
    ASSERT_FALSE(result.has_value());
    // The message uses the name exactly as passed, including a trailing space.
    EXPECT_EQ(result.error().message, std::string("Command ") + c.command + " not allowed by ACL");
  }
}

// Against the built authority, grants apply only to the exact, case-sensitive label "main", and a
// key with a trailing space is a different key. A remote origin is refused even for a granted key.
// Commands without the "plugin:" prefix pass locally from either window, even unknown ones, but
// not from a remote origin.
INSTANTIATE_TEST_SUITE_P(
    PermissionCheck, BuiltAuthorityCheck,
    testing::Values(
        CheckCase{"set_focus_outside_default_sets", "plugin:window|set_focus", kLocal, "main",
                  true},
        CheckCase{"app_version", "plugin:app|version", kLocal, "main", true},
        CheckCase{"first_key", "plugin:app|bundle_type", kLocal, "main", true},
        CheckCase{"last_key", "plugin:window|title", kLocal, "main", true},
        CheckCase{"autostart", "plugin:autostart|is_enabled", kLocal, "main", true},
        CheckCase{"window_close", "plugin:window|close", kLocal, "main", false},
        CheckCase{"log_default_not_granted", "plugin:log|log", kLocal, "main", false},
        CheckCase{"app_hide", "plugin:app|app_hide", kLocal, "main", false},
        CheckCase{"unknown_service", "plugin:nosuch|thing", kLocal, "main", false},
        CheckCase{"bare_prefix", "plugin:", kLocal, "main", false},
        CheckCase{"key_with_trailing_space", "plugin:app|version ", kLocal, "main", false},
        CheckCase{"splash_window_title", "plugin:window|title", kLocal, "splashscreen", false},
        CheckCase{"label_case_differs", "plugin:app|version", kLocal, "Main", false},
        CheckCase{"label_one_char_longer", "plugin:app|version", kLocal, "mains", false},
        CheckCase{"remote_granted_key", "plugin:app|version", kRemote, "main", false},
        CheckCase{"own_command_from_splash", "health_check", kLocal, "splashscreen", true},
        CheckCase{"own_command_from_main", "print_html", kLocal, "main", true},
        CheckCase{"own_command_remote", "health_check", kRemote, "main", false},
        CheckCase{"unknown_own_command_passes_to_handler", "no_such", kLocal, "main", true}),
    [](const testing::TestParamInfo<CheckCase>& info) { return info.param.label; });

// Compiles each non-null label into a pattern. A null label leaves that list empty, so the grant
// carries no pattern of that kind.
CommandGrant grant(ExecutionContext context, const char* window, const char* webview) {
  CommandGrant g;
  g.executionContext = context;
  if (window != nullptr) g.windowPatterns.push_back(*context::compile_label_pattern(window));
  if (webview != nullptr) g.webviewPatterns.push_back(*context::compile_label_pattern(webview));
  return g;
}

TEST(PermissionCheck, ApplicationCommandFlagChecksOwnCommands) {
  auto authority = context::build_permission_authority();
  ASSERT_TRUE(authority.has_value());
  // With the flag set, application commands also go through the lists. The built authority has no
  // entry for health_check, so it is refused, while plugin commands are unaffected.
  authority->applicationCommandCheck = true;
  auto own = check_command_permission(*authority, "health_check", {kLocal, "main", "main"});
  ASSERT_FALSE(own.has_value());
  EXPECT_EQ(own.error().message, "Command health_check not allowed by ACL");
  EXPECT_TRUE(check_command_permission(*authority, "plugin:app|name", {kLocal, "main", "main"}));
}

TEST(PermissionCheck, OneMatchingPatternOfAnyGrantSuffices) {
  PermissionAuthority authority;
  // operator[] creates the entry for this command, which then holds both grants.
  auto& grants = authority.allowedCommands["plugin:x|y"];
  grants.push_back(grant(kLocal, "other", nullptr));
  grants.push_back(grant(kLocal, "nothing", "side-*"));
  // The second grant's webview pattern "side-*" matches "side-1" although neither window pattern
  // matches "w". The window "other" matches the first grant, and with neither matching, the call
  // is refused.
  EXPECT_TRUE(check_command_permission(authority, "plugin:x|y", {kLocal, "w", "side-1"}));
  EXPECT_TRUE(check_command_permission(authority, "plugin:x|y", {kLocal, "other", "v"}));
  EXPECT_FALSE(check_command_permission(authority, "plugin:x|y", {kLocal, "w", "v"}));
}

TEST(PermissionCheck, MatchingDenialWins) {
  PermissionAuthority authority;
  // The allowing "*" also covers "main", but the matching denial refuses that window while other
  // windows stay allowed.
  authority.allowedCommands["plugin:x|y"].push_back(grant(kLocal, "*", nullptr));
  authority.deniedCommands["plugin:x|y"].push_back(grant(kLocal, "main", nullptr));
  EXPECT_FALSE(check_command_permission(authority, "plugin:x|y", {kLocal, "main", "main"}));
  EXPECT_TRUE(check_command_permission(authority, "plugin:x|y", {kLocal, "other", "other"}));
}

TEST(PermissionCheck, RemoteGrantsNeverGrantWithoutAnAddress) {
  PermissionAuthority authority;
  // A remote grant with "*" still refuses a remote call whose context carries no address, and it
  // does not apply to local calls.
  authority.allowedCommands["plugin:x|y"].push_back(grant(kRemote, "*", nullptr));
  EXPECT_FALSE(check_command_permission(authority, "plugin:x|y", {kRemote, "main", "main"}));
  EXPECT_FALSE(check_command_permission(authority, "plugin:x|y", {kLocal, "main", "main"}));
}

}  // namespace
}  // namespace vordan::platform
