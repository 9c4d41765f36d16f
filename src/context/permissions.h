// Command permissions of the shell's services: manifests, grants and the authority holding them.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "context/label_pattern.h"
#include "platform/error.h"

namespace vordan::context {

// Text-keyed maps order their keys byte by byte: std::less<std::string> compares through
// char_traits<char>, which orders as unsigned char. The transparent comparator lets callers look
// up a string_view without a copy; the order is the same.
template <class T>
using TextMap = std::map<std::string, T, std::less<>>;

using ScopeValue = nlohmann::json;

struct PermissionSet {
  std::string name;
  std::string description;           // may be empty; always present
  std::vector<std::string> members;  // stored order, not sorted
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;   // command names
  std::optional<std::string> description;
  std::optional<std::vector<ScopeValue>> allowedScopeValues;
  std::optional<std::vector<ScopeValue>> deniedScopeValues;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;  // positive when present
};

struct PermissionManifest {
  std::optional<PermissionSet> defaultSet;
  TextMap<Permission> permissions;  // keyed by Permission::identifier
  TextMap<PermissionSet> permissionSets;
  std::optional<nlohmann::json> globalScopeSchema;
};

// Where a call comes from: the application's own pages (local) or any other page (remote).
enum class ExecutionContext { kLocal, kRemote };

struct CommandGrant {
  ExecutionContext executionContext = ExecutionContext::kLocal;
  std::vector<LabelPattern> windowPatterns;   // matched against the calling window's label
  std::vector<LabelPattern> webviewPatterns;  // matched against the calling web view's label
  std::optional<std::uint64_t> scope;         // key into PermissionAuthority::commandScopes
};

struct ResolvedScope {
  std::vector<ScopeValue> allow;
  std::vector<ScopeValue> deny;
};

// A lock-guarded map holding at most one value per type. Moving takes the other's values under
// its lock; the mutex itself is never moved. Nothing in this program puts a value into one.
class StateStore {
 public:
  StateStore() = default;
  StateStore(StateStore&& other) noexcept;
  StateStore& operator=(StateStore&& other) noexcept;
  StateStore(const StateStore&) = delete;
  StateStore& operator=(const StateStore&) = delete;

  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::any> values_;
};

// The data of the shell's permission check. Built once on the context thread and read only after
// that; it owns everything it holds (every grant has its own copy of its patterns). Movable, not
// copyable (the state stores hold locks).
struct PermissionAuthority {
  TextMap<PermissionManifest> manifests;
  TextMap<std::vector<CommandGrant>> allowedCommands;
  TextMap<std::vector<CommandGrant>> deniedCommands;
  std::map<std::uint64_t, ResolvedScope> commandScopes;
  TextMap<ResolvedScope> globalScopes;  // keyed by manifest name
  std::map<std::uint64_t, StateStore> scopeStateStores;
  StateStore globalScopeStateStore;
  bool applicationCommandCheck = false;  // also check the program's own commands when set
};

// Builds the authority from the fixed tables: the thirteen manifests, then the 112 allowed
// commands, each with one local grant for window "main". Fails only when the window pattern does
// not compile; the caller ends the context build with that error. Any thread.
platform::Result<PermissionAuthority> build_permission_authority();

}  // namespace vordan::context
