/*
 * Builds the permission authority from the fixed manifest and command tables. Each manifest row
 * becomes a manifest whose "default" set copies the row's stored members and which holds one
 * "allow-" and one "deny-" permission per command, each keyed by its identifier. Then each allowed
 * command key gets a one-element grant list: a local grant carrying its own freshly compiled
 * "main" window pattern. StateStore's moves transfer the map under the mutexes and leave the
 * source empty.
 */
#include "context/permissions.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>

#include "context/allowed_commands.h"
#include "context/permission_manifests.h"

namespace vordan::context {
namespace {

// "allow-" or "deny-" and the command with every "_" written as "-".
std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  id += command;
  // The replacement starts after the prefix, so only the command part is rewritten: "allow-" with
  // "get_window_state" gives "allow-get-window-state".
  std::replace(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(), '_', '-');
  return id;
}

// Adds the permission `prefix` + command that names the command in its `list` (allow or deny).
void add_permission(TextMap<Permission>& permissions, std::string_view prefix,
                    std::string_view command, std::vector<std::string> Permission::*list) {
  Permission permission;
  permission.identifier = permission_identifier(prefix, command);
  (permission.*list).emplace_back(command);
  // The key is a separate copy taken before the permission is moved into the map. Because of
  // insert_or_assign, a command listed twice leaves one entry, the later one.
  std::string key = permission.identifier;
  permissions.insert_or_assign(std::move(key), std::move(permission));
}

PermissionManifest build_manifest(const ManifestRow& row) {
  PermissionManifest manifest;
  manifest.defaultSet = PermissionSet{
      "default", "", std::vector<std::string>(row.defaultSet.begin(), row.defaultSet.end())};
  // Both loops fill the same ordered map, so the two passes only decide insertion order; iteration
  // still runs by key, which puts every "allow-" entry before every "deny-" one.
  for (std::string_view command : row.commands) {
    add_permission(manifest.permissions, "allow-", command, &Permission::allow);
  }
  for (std::string_view command : row.commands) {
    add_permission(manifest.permissions, "deny-", command, &Permission::deny);
  }
  return manifest;
}

}  // namespace

StateStore::StateStore(StateStore&& other) noexcept {
  // Only the source is locked, since the object being built is not yet reachable from another
  // thread.
  std::lock_guard lock(other.mutex_);
  values_ = std::move(other.values_);
  // Clearing makes the source empty for certain, since a moved-from map is left valid but
  // unspecified.
  other.values_.clear();
}

StateStore& StateStore::operator=(StateStore&& other) noexcept {
  if (this != &other) {
    // The self check before this avoids locking one mutex twice; scoped_lock takes both without a
    // lock-order deadlock.
    std::scoped_lock lock(mutex_, other.mutex_);
    values_ = std::move(other.values_);
    other.values_.clear();
  }
  return *this;
}

bool StateStore::empty() const {
  std::lock_guard lock(mutex_);
  return values_.empty();
}

platform::Result<PermissionAuthority> build_permission_authority() {
  PermissionAuthority authority;
  for (const ManifestRow& row : permission_manifest_rows()) {
    authority.manifests.insert_or_assign(std::string(row.name), build_manifest(row));
  }

  // With no allowed command keys the pattern is never compiled, and the build cannot fail.
  for (std::string_view key : allowed_command_keys()) {
    // Each grant keeps its own compiled pattern; nothing is shared between grants.
    auto pattern = main_window_pattern();
    // The first failing compile ends the build; manifests already inserted are discarded with the
    // local authority.
    if (!pattern) {
      return platform::fail("window pattern \"main\" does not compile: " + pattern.error().message +
                            " at position " + std::to_string(pattern.error().position));
    }
    CommandGrant grant;
    grant.executionContext = ExecutionContext::kLocal;
    grant.windowPatterns.push_back(std::move(*pattern));
    std::vector<CommandGrant> grants;
    grants.push_back(std::move(grant));
    authority.allowedCommands.insert_or_assign(std::string(key), std::move(grants));
  }

  // Denied commands, scopes and their state stores stay empty: no grant names a scope.
  authority.applicationCommandCheck = false;
  return authority;
}

}  // namespace vordan::context
