// Saving exported files into the user's Downloads folder under cleaned, numbered names.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/app/command_args.h"

namespace vordan::commands {

// Writes `bytes` as a new file in the export folder and answers its absolute path. The file is
// written under no name and appears under its final name only complete; that name never replaces
// an existing file, folder or link, also not one that appears between the test and the write: the
// next free name is taken instead. New files keep the user's umask. Failures: "fichier vide"
// (nothing created), "dossier export inaccessible", "export impossible" (nothing is left).
platform::Result<std::string> save_export_file(std::string_view file_name,
                                               std::span<const std::uint8_t> bytes);

// $USERPROFILE/Downloads, else $HOME/Downloads, else the temporary folder itself. Creates nothing.
std::string export_folder();

// Trimmed, control characters and "*/:<>?\| replaced by "_", trailing dots and blanks removed;
// "export.xlsx" when nothing is left. Always one path component.
std::string sanitize_export_file_name(std::string_view requested);

// The name to try at `attempt`: 0 is `name` itself, 1 to 999 "stem (n).ext", 1000 and later
// "stem-SECONDS.ext" ("export" standing for a name without a stem). Nothing after that. `name` is
// text (valid UTF-8), as every command argument is, so its stem is text too.
inline constexpr int kLastNumberedAttempt = 999;
std::string export_candidate(std::string_view folder, std::string_view name, int attempt);

// What taking a free name for an export did.
enum class NameClaim { claimed, taken_meanwhile, failed };
using ClaimName = std::function<NameClaim(const std::string& path)>;

// The path of the export: the first candidate for which nothing exists at the path (links
// followed), else the fallback name, which is not tested. `claim` takes the chosen path (the
// export puts its file there); when something took the name meanwhile the next candidate is
// claimed, none after the fallback. Nothing when the claim failed or no name was left. By default
// every path is claimed as it is chosen.
std::optional<std::string> unique_export_path(
    std::string_view folder, std::string_view name,
    const ClaimName& claim = [](const std::string&) { return NameClaim::claimed; });

}  // namespace vordan::commands
