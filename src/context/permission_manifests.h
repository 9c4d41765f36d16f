// The fixed data of the thirteen permission manifests: names, commands and default sets.
#pragma once

#include <span>
#include <string_view>

namespace vordan::context {

// One manifest as stored. `commands` are in the order their permissions are inserted;
// `defaultSet` holds the members of the manifest's set "default" in stored order (not sorted).
// Every member is an "allow-" identifier of the same manifest, except in "core", whose members
// name other manifests' default sets ("core:path:default").
struct ManifestRow {
  std::string_view name;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> defaultSet;
};

// The thirteen rows in the order the context inserts them, which is also their byte order.
// Static data; safe from any thread.
std::span<const ManifestRow> permission_manifest_rows();

}  // namespace vordan::context
