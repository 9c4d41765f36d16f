/*
 * Implements check_command_permission. It first decides whether the check applies to the call at
 * all, then looks the command name up in the authority's denied and allowed grant maps. A grant
 * counts only when both it and the caller are local and one of its window or web-view patterns
 * matches the caller's label. Nothing is stored between calls.
 */
#include "platform/app/permission_check.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vordan::platform {
namespace {

using context::CommandGrant;
using context::ExecutionContext;
using context::LabelPattern;

bool any_matches(const std::vector<LabelPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [label](const LabelPattern& p) { return p.matches(label); });
}

bool grant_matches(const CommandGrant& grant, const CommandCaller& caller) {
  // A remote grant is bound to page addresses that the caller does not carry: fail closed.
  if (grant.executionContext != ExecutionContext::kLocal) return false;
  // A remote caller never matches a grant, so every remote call that the check covers is refused.
  if (caller.origin != ExecutionContext::kLocal) return false;
  return any_matches(grant.webviewPatterns, caller.webviewLabel) ||
         any_matches(grant.windowPatterns, caller.windowLabel);
}

bool has_matching_grant(const context::TextMap<std::vector<CommandGrant>>& grants,
                        std::string_view command, const CommandCaller& caller) {
  // A command name absent from a map means no grant from that map.
  auto entry = grants.find(command);
  if (entry == grants.end()) return false;
  return std::any_of(entry->second.begin(), entry->second.end(),
                     [&caller](const CommandGrant& g) { return grant_matches(g, caller); });
}

}  // namespace

Result<void> check_command_permission(const context::PermissionAuthority& authority,
                                      std::string_view command, const CommandCaller& caller) {
  const bool applies = command.starts_with("plugin:") ||
                       caller.origin != ExecutionContext::kLocal ||
                       authority.applicationCommandCheck;
  if (!applies) return {};
  // Denied wins. A command with matching grants in both maps is refused, and one found only in the
  // denied map fails too because the allowed lookup returns false.
  if (!has_matching_grant(authority.deniedCommands, command, caller) &&
      has_matching_grant(authority.allowedCommands, command, caller)) {
    return {};
  }
  return fail("Command " + std::string(command) + " not allowed by ACL");
}

}  // namespace vordan::platform
