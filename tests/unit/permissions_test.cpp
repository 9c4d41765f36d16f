/*
 * Checks the permission authority that build_permission_authority produces against fixed
 * expectations. These cover the names and byte order of the manifests, each manifest's permission
 * count, the members of each default set in stored order, and the allow/deny naming rule that
 * every permission follows. One authority is built lazily and shared by every test through
 * authority(), and manifest() looks up a manifest by name. Later tests compare the allowed-command
 * map with the table from allowed_command_keys, and they also rebuild that table from the granted
 * default sets. A change to a manifest, to the grants or to the table therefore shows up here as a
 * mismatch.
 */
#include "context/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "context/allowed_commands.h"

namespace vordan::context {
namespace {

// The function-local static builds the authority on the first call only and keeps it for the rest
// of the test binary, so every test reads the same object. A failed build is reported with the
// error's message.
const PermissionAuthority& authority() {
  static const PermissionAuthority built = [] {
    auto result = build_permission_authority();
    EXPECT_TRUE(result.has_value()) << result.error().message;
    return std::move(*result);
  }();
  return built;
}

// Uses at(), so a name that is not a manifest throws std::out_of_range and fails the calling test.
const PermissionManifest& manifest(const std::string& name) {
  return authority().manifests.at(name);
}

// Collects a map's keys in iteration order, so comparing the result with a vector checks both
// which keys are present and the order the map keeps them in.
template <class Map>
std::vector<std::string> keys_of(const Map& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.push_back(key);
  return keys;
}

// Keys compare as unsigned bytes, and a key sorts before any longer key it is a prefix of. So the
// empty key comes first, "a" comes before "ab", "ab" comes before "a\xFF" because 0xFF is greater
// than 'b', and 0x7F comes before 0x80. A comparison on signed char would reverse that last pair.
TEST(TextMap, OrdersByUnsignedBytesPrefixFirst) {
  TextMap<int> map{{"\x80", 0}, {"ab", 0}, {"\x7F", 0}, {"a", 0}, {"", 0}, {"a\xFF", 0}};
  EXPECT_EQ(keys_of(map), (std::vector<std::string>{"", "a", "ab", "a\xFF", "\x7F", "\x80"}));
}

// One row of expectations per manifest: its permission count, the size of its default set with the
// first and last stored members, and the first and last permission keys in map order.
struct ManifestCounts {
  const char* name;
  std::size_t permissions;
  std::size_t defaultMembers;
  const char* firstMember;
  const char* lastMember;
  const char* firstKey;  // permission map in key order; "" when empty
  const char* lastKey;
};

// Rows follow the manifests' byte order, which the next test uses as its list of names. The
// permission column adds up to 366: 6+0+30+8+10+44+16+2+24+36+156+2+32. "core" holds no
// permissions, so its key bounds are empty. The one-member sets of "core:resources" and "log"
// repeat the same identifier as both first and last member.
constexpr ManifestCounts kManifestCounts[] = {
    {"autostart", 6, 3, "allow-enable", "allow-is-enabled", "allow-disable", "deny-is-enabled"},
    {"core", 0, 9, "core:path:default", "core:tray:default", "", ""},
    {"core:app", 30, 8, "allow-version", "allow-supports-multiple-windows", "allow-app-hide",
     "deny-version"},
    {"core:event", 8, 4, "allow-listen", "allow-emit-to", "allow-emit", "deny-unlisten"},
    {"core:image", 10, 5, "allow-new", "allow-size", "allow-from-bytes", "deny-size"},
    {"core:menu", 44, 22, "allow-new", "allow-set-icon", "allow-append", "deny-text"},
    {"core:path", 16, 8, "allow-resolve-directory", "allow-is-absolute", "allow-basename",
     "deny-resolve-directory"},
    {"core:resources", 2, 1, "allow-close", "allow-close", "allow-close", "deny-close"},
    {"core:tray", 24, 12, "allow-new", "allow-set-show-menu-on-left-click", "allow-get-by-id",
     "deny-set-visible"},
    {"core:webview", 36, 4, "allow-get-all-webviews", "allow-internal-toggle-devtools",
     "allow-clear-all-browsing-data", "deny-webview-size"},
    {"core:window", 156, 28, "allow-get-all-windows", "allow-internal-toggle-maximize",
     "allow-activity-name", "deny-unminimize"},
    {"log", 2, 1, "allow-log", "allow-log", "allow-log", "deny-log"},
    {"notification", 32, 16, "allow-is-permission-granted", "allow-permission-state", "allow-batch",
     "deny-show"},
};

// Compares the manifest names with the table's name column, then sums the permissions across all
// manifests against the column total.
TEST(PermissionManifests, ThirteenInByteOrderWith366Permissions) {
  std::vector<std::string> expected;
  std::size_t total = 0;
  for (const ManifestCounts& c : kManifestCounts) expected.push_back(c.name);
  EXPECT_EQ(keys_of(authority().manifests), expected);
  for (const auto& [name, m] : authority().manifests) total += m.permissions.size();
  EXPECT_EQ(total, 366u);
}

TEST(PermissionManifests, CountsDefaultSetOrderAndKeyOrder) {
  for (const ManifestCounts& c : kManifestCounts) {
    SCOPED_TRACE(c.name);
    const PermissionManifest& m = manifest(c.name);
    EXPECT_EQ(m.permissions.size(), c.permissions);
    // An ASSERT inside the loop returns from the whole test, so a failure here skips every
    // manifest after this one.
    ASSERT_TRUE(m.defaultSet.has_value());
    const std::vector<std::string>& members = m.defaultSet->members;
    // Checking the size first keeps front() and back() below from running on an empty vector.
    ASSERT_EQ(members.size(), c.defaultMembers);
    EXPECT_EQ(members.front(), c.firstMember);
    EXPECT_EQ(members.back(), c.lastMember);
    // "core" has no permissions, so begin() would equal end() and its key bounds are not checked.
    if (m.permissions.empty()) continue;
    EXPECT_EQ(m.permissions.begin()->first, c.firstKey);
    EXPECT_EQ(m.permissions.rbegin()->first, c.lastKey);
  }
}

// Default-set members keep their stored order, not a sorted one. For example, "core" lists path
// before event, and byte order would not.
TEST(PermissionManifests, StoredOrderIsNotSorted) {
  EXPECT_EQ(manifest("core").defaultSet->members,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
  // Index 4 of core:app's default set; in sorted order allow-bundle-type would come first.
  EXPECT_EQ(manifest("core:app").defaultSet->members[4], "allow-bundle-type");
  const auto& menu = manifest("core:menu").defaultSet->members;
  // std::find returns end() for an id that is absent, so the comparison below only means something
  // when both ids are present.
  auto position = [&menu](const char* id) { return std::find(menu.begin(), menu.end(), id); };
  // Byte order would put "help" before "windows" because 'h' is less than 'w'. The stored order
  // has them the other way round.
  EXPECT_LT(position("allow-set-as-windows-menu-for-nsapp"),
            position("allow-set-as-help-menu-for-nsapp"));
}

// Every default set member by member, in the stored order, which is not sorted.
TEST(PermissionManifests, EveryDefaultSetInFullStoredOrder) {
  // The full member list of each default set, one entry per manifest in byte order. The final
  // check compares the name column with the map's keys, so a manifest left out of this list is
  // caught.
  const struct {
    const char* name;
    std::vector<std::string> members;
  } kDefaultSets[] = {
      {"autostart", {"allow-enable", "allow-disable", "allow-is-enabled"}},
      {"core",
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"allow-version", "allow-name", "allow-marlo-version", "allow-identifier",
        "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
        "allow-supports-multiple-windows"}},
      {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image",
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu",
       {"allow-new",
        "allow-append",
        "allow-prepend",
        "allow-insert",
        "allow-remove",
        "allow-remove-at",
        "allow-items",
        "allow-get",
        "allow-popup",
        "allow-create-default",
        "allow-set-as-app-menu",
        "allow-set-as-window-menu",
        "allow-text",
        "allow-set-text",
        "allow-is-enabled",
        "allow-set-enabled",
        "allow-set-accelerator",
        "allow-set-as-windows-menu-for-nsapp",
        "allow-set-as-help-menu-for-nsapp",
        "allow-is-checked",
        "allow-set-checked",
        "allow-set-icon"}},
      {"core:path",
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
        "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:resources", {"allow-close"}},
      {"core:tray",
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
        "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
        "allow-set-icon-as-template", "allow-set-icon-with-as-template",
        "allow-set-show-menu-on-left-click"}},
      {"core:webview",
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
        "allow-internal-toggle-devtools"}},
      {"core:window", {"allow-get-all-windows",    "allow-scale-factor",
                       "allow-inner-position",     "allow-outer-position",
                       "allow-inner-size",         "allow-outer-size",
                       "allow-is-fullscreen",      "allow-is-minimized",
                       "allow-is-maximized",       "allow-is-focused",
                       "allow-is-decorated",       "allow-is-resizable",
                       "allow-is-maximizable",     "allow-is-minimizable",
                       "allow-is-closable",        "allow-is-visible",
                       "allow-is-enabled",         "allow-title",
                       "allow-current-monitor",    "allow-primary-monitor",
                       "allow-monitor-from-point", "allow-available-monitors",
                       "allow-cursor-position",    "allow-theme",
                       "allow-is-always-on-top",   "allow-activity-name",
                       "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
      {"log", {"allow-log"}},
      {"notification",
       {"allow-is-permission-granted", "allow-request-permission", "allow-notify",
        "allow-register-action-types", "allow-register-listener", "allow-cancel",
        "allow-get-pending", "allow-remove-active", "allow-get-active", "allow-check-permissions",
        "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel",
        "allow-create-channel", "allow-permission-state"}},
  };
  std::vector<std::string> names;
  for (const auto& set : kDefaultSets) {
    names.push_back(set.name);
    // The message names the manifest, because a difference in a long vector is hard to place
    // otherwise.
    EXPECT_EQ(manifest(set.name).defaultSet->members, set.members) << set.name;
  }
  EXPECT_EQ(keys_of(authority().manifests), names);
}

// The naming rule, the empty default-set description and the absent optional fields, everywhere.
TEST(PermissionManifests, EveryPermissionFollowsTheNamingRule) {
  // For each manifest, the default set is named "default" with an empty description, and there are
  // no permission sets and no global scope schema. Every key is allow-X or deny-X, and it allows
  // or denies exactly the one command X with hyphens turned into underscores.
  for (const auto& [name, m] : authority().manifests) {
    SCOPED_TRACE(name);
    // Dereferences defaultSet directly; the count test already asserts that every manifest has
    // one.
    EXPECT_EQ(m.defaultSet->name, "default");
    EXPECT_EQ(m.defaultSet->description, "");
    EXPECT_TRUE(m.permissionSets.empty());
    EXPECT_FALSE(m.globalScopeSchema.has_value());
    std::size_t allows = 0;
    for (const auto& [key, p] : m.permissions) {
      SCOPED_TRACE(key);
      EXPECT_EQ(p.identifier, key);
      const bool is_allow = key.starts_with("allow-");
      ASSERT_TRUE(is_allow || key.starts_with("deny-"));
      // Drops the six-character "allow-" or the five-character "deny-" prefix. For example,
      // "deny-set-visible" becomes "set-visible", and the replace below turns it into
      // "set_visible".
      std::string command = key.substr(is_allow ? 6 : 5);
      std::replace(command.begin(), command.end(), '-', '_');
      EXPECT_EQ(is_allow ? p.allow : p.deny, std::vector<std::string>{command});
      // The opposite list of each permission must be empty, so a permission never both allows and
      // denies.
      EXPECT_TRUE((is_allow ? p.deny : p.allow).empty());
      // Each key must have its opposite twin in the same manifest, so allow and deny entries pair
      // up one to one.
      std::string twin = (is_allow ? "deny-" : "allow-") + key.substr(is_allow ? 6 : 5);
      EXPECT_TRUE(m.permissions.contains(twin));
      EXPECT_FALSE(p.description.has_value());
      EXPECT_FALSE(p.allowedScopeValues || p.deniedScopeValues || p.platforms || p.version);
      // The bool adds 1 for each allow- key and 0 for each deny- key.
      allows += is_allow;
    }
    // Together with the twin check, this requires exactly half of the keys to be allow- entries.
    EXPECT_EQ(allows * 2, m.permissions.size());
    // The members of core's default set name other manifests' default sets, not permissions of its
    // own, so the member checks below do not apply to it.
    if (name == "core") continue;
    std::set<std::string> distinct;
    for (const std::string& member : m.defaultSet->members) {
      // Every other member must be an allow- permission defined in the same manifest.
      EXPECT_TRUE(member.starts_with("allow-") && m.permissions.contains(member)) << member;
      // insert() returns false in second for a duplicate, so each member may appear only once.
      EXPECT_TRUE(distinct.insert(member).second) << member;
    }
  }
}

// Checks byte order on the core:window keys. "inner" comes before "internal" because 'n' is less
// than 't'. "internal" comes before "is" because 'n' is less than 's'. "set-size" comes before
// "set-size-constraints" as a prefix. "si" comes before "sk".
TEST(PermissionManifests, ByteOrderOfWindowIdentifiers) {
  std::vector<std::string> keys = keys_of(manifest("core:window").permissions);
  auto at = [&keys](const char* id) { return std::find(keys.begin(), keys.end(), id); };
  EXPECT_LT(at("allow-inner-size"), at("allow-internal-toggle-maximize"));
  EXPECT_LT(at("allow-internal-toggle-maximize"), at("allow-is-always-on-top"));
  EXPECT_LT(at("allow-set-size"), at("allow-set-size-constraints"));
  EXPECT_LT(at("allow-set-size-constraints"), at("allow-set-skip-taskbar"));
  // The comparison just above would also pass if this key were missing and at() returned end(), so
  // its presence is checked on its own.
  EXPECT_NE(at("allow-set-skip-taskbar"), keys.end());
  // Each of the several hyphens in a long identifier becomes an underscore in the denied command
  // name.
  EXPECT_EQ(manifest("core:window").permissions.at("deny-set-visible-on-all-workspaces").deny,
            std::vector<std::string>{"set_visible_on_all_workspaces"});
}

// Several identifiers occur in more than one manifest. The address of each record found is
// collected in a set, and equal addresses would collapse into one entry, so a full-size set shows
// that each manifest holds its own Permission object.
TEST(PermissionManifests, SharedIdentifiersAreHeldPerManifest) {
  struct Shared {
    const char* identifier;
    std::vector<std::string> manifests;
  };
  const Shared shared[] = {
      {"allow-show", {"notification", "core:window"}},
      {"allow-close", {"core:resources", "core:window"}},
      {"allow-new", {"core:tray", "core:image", "core:menu"}},
      {"allow-set-icon", {"core:tray", "core:menu", "core:window"}},
      {"allow-set-title", {"core:tray", "core:window"}},
      {"allow-register-listener", {"notification", "core:app"}},
      {"allow-is-enabled", {"autostart", "core:menu", "core:window"}},
      {"allow-set-enabled", {"core:menu", "core:window"}},
  };
  for (const Shared& s : shared) {
    std::set<const Permission*> records;
    for (const std::string& name : s.manifests) {
      SCOPED_TRACE(name + " " + s.identifier);
      const auto& permissions = manifest(name).permissions;
      auto found = permissions.find(s.identifier);
      // ASSERT here returns from the whole test, because dereferencing end() below would be
      // undefined.
      ASSERT_NE(found, permissions.end());
      records.insert(&found->second);
    }
    EXPECT_EQ(records.size(), s.manifests.size());
  }
}

// An identifier from another manifest is not found in core:tray. "core" defines no permissions at
// all, so none of its members, which are names of other manifests' sets, resolves within it.
TEST(PermissionManifests, MissingIdentifiersFindNothing) {
  EXPECT_FALSE(manifest("core:tray").permissions.contains("allow-notify"));
  for (const std::string& member : manifest("core").defaultSet->members) {
    EXPECT_FALSE(manifest("core").permissions.contains(member)) << member;
  }
}

// allowedCommands maps keys of the form "plugin:<service>|<command>" to grants. There are 112
// keys, and each holds a single local grant with one window pattern whose source is "main", no
// webview patterns and no scope.
TEST(AllowedCommands, OneLocalMainGrantPerKeyInByteOrder) {
  const auto& allowed = authority().allowedCommands;
  ASSERT_EQ(allowed.size(), 112u);
  EXPECT_EQ(allowed.begin()->first, "plugin:app|bundle_type");
  EXPECT_EQ(allowed.rbegin()->first, "plugin:window|title");
  // allowed_command_keys supplies the key table that the map keys are compared with.
  std::vector<std::string> table(allowed_command_keys().begin(), allowed_command_keys().end());
  EXPECT_EQ(keys_of(allowed), table);  // the table is already in the map's order

  for (const auto& [key, grants] : allowed) {
    SCOPED_TRACE(key);
    // ASSERT before front(), because an empty grant list would make front() undefined.
    ASSERT_EQ(grants.size(), 1u);
    const CommandGrant& g = grants.front();
    EXPECT_EQ(g.executionContext, ExecutionContext::kLocal);
    ASSERT_EQ(g.windowPatterns.size(), 1u);
    EXPECT_EQ(g.windowPatterns.front().source, "main");
    EXPECT_EQ(g.windowPatterns.front().tokens.size(), 4u);
    EXPECT_TRUE(g.webviewPatterns.empty());
    EXPECT_FALSE(g.scope.has_value());
  }

  // Every other part of the authority is empty: no denied commands, no scopes, no scope state, and
  // no application command check.
  EXPECT_TRUE(authority().deniedCommands.empty());
  EXPECT_TRUE(authority().commandScopes.empty());
  EXPECT_TRUE(authority().globalScopes.empty());
  EXPECT_TRUE(authority().scopeStateStores.empty());
  EXPECT_TRUE(authority().globalScopeStateStore.empty());
  EXPECT_FALSE(authority().applicationCommandCheck);
}

// Within one service, keys order by the bytes of the command: identifier, then marlo_version, then
// name. set_as_window_menu comes before set_as_windows_menu_for_nsapp because after "window", '_'
// (0x5F) is less than 's' (0x73).
TEST(AllowedCommands, ByteOrderExamples) {
  std::vector<std::string> keys = keys_of(authority().allowedCommands);
  auto at = [&keys](const char* key) { return std::find(keys.begin(), keys.end(), key); };
  EXPECT_LT(at("plugin:app|identifier"), at("plugin:app|marlo_version"));
  EXPECT_LT(at("plugin:app|marlo_version"), at("plugin:app|name"));
  EXPECT_LT(at("plugin:menu|set_as_window_menu"), at("plugin:menu|set_as_windows_menu_for_nsapp"));
  // Presence check for the same reason as in the window test: the comparison above passes if this
  // key is missing.
  EXPECT_NE(at("plugin:menu|set_as_windows_menu_for_nsapp"), keys.end());
}

// Resolves the granted default sets through the manifests, independently of the key table:
// core's nine, autostart's and notification's, plus set_focus.
TEST(AllowedCommands, EqualResolvedDefaultSetsPlusSetFocus) {
  // Starts from the nine set names in core's default set and adds the other two default sets that
  // are granted.
  std::vector<std::string> granted_sets = manifest("core").defaultSet->members;
  granted_sets.push_back("autostart:default");
  granted_sets.push_back("notification:default");

  std::set<std::string> resolved;
  for (const std::string& set_name : granted_sets) {
    ASSERT_TRUE(set_name.ends_with(":default")) << set_name;
    // Removes the eight-character ":default" suffix, and the next line also removes "core:". For
    // example, "core:path:default" gives manifest "core:path" and service "path", so the
    // permission allowing resolve yields "plugin:path|resolve".
    const std::string name = set_name.substr(0, set_name.size() - 8);
    const std::string service = name.starts_with("core:") ? name.substr(5) : name;
    const PermissionManifest& m = manifest(name);
    for (const std::string& member : m.defaultSet->members) {
      // at() throws if a member is not a permission of its manifest, which fails the test.
      const Permission& p = m.permissions.at(member);
      for (const std::string& command : p.allow)
        resolved.insert("plugin:" + service + "|" + command);
    }
  }
  // The std::set merges duplicates to 111 distinct keys. set_focus is the one table key that no
  // granted default set contains, which brings the total to the table's 112.
  EXPECT_EQ(resolved.size(), 111u);
  EXPECT_FALSE(resolved.contains("plugin:window|set_focus"));
  resolved.insert("plugin:window|set_focus");

  std::set<std::string> table(allowed_command_keys().begin(), allowed_command_keys().end());
  EXPECT_EQ(resolved, table);
}

TEST(AllowedCommands, DefinedButUngrantedPermissions) {
  // Each of these commands has an allow- permission in some manifest, but no granted default set
  // includes that permission. For example, log's allow-log is defined, but "log:default" is not
  // among the sets granted above.
  const char* absent[] = {"plugin:log|log",         "plugin:app|app_hide",
                          "plugin:window|close",    "plugin:window|set_size",
                          "plugin:window|maximize", "plugin:webview|create_webview_window"};
  for (const char* key : absent) EXPECT_FALSE(authority().allowedCommands.contains(key)) << key;
  EXPECT_TRUE(manifest("core:webview").permissions.contains("allow-create-webview-window"));
  EXPECT_TRUE(manifest("log").permissions.contains("allow-log"));
}

}  // namespace
}  // namespace vordan::context
