/*
 * Saves bytes from the web client as a file in the Downloads folder. save_export_file picks the
 * folder, cleans the requested name and writes the bytes into a pending file that has no name yet.
 * unique_export_path then walks the candidate names from export_candidate, and its claim callback
 * publishes the pending file under each free name until one sticks. The answer is the absolute
 * path, converted to text.
 */
#include "commands/export_files.h"

#include <optional>

#include "platform/os/clock.h"
#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/unicode.h"

namespace vordan::commands {
namespace {

namespace os = platform::os;

// Example: "a:b|c" becomes "a_b_c". C0 controls (0x00 to 0x1F), DEL and the C1 range (0x7F to
// 0x9F) are replaced as well.
bool replaced_by_underscore(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return false;
  }
}

// The attempt that yields the timestamped name: 1000 when kLastNumberedAttempt is 999.
constexpr int kFallbackAttempt = kLastNumberedAttempt + 1;

}  // namespace

std::string export_folder() {
  // USERPROFILE is tried before HOME; the first variable that is set decides the folder.
  for (std::string_view name : {"USERPROFILE", "HOME"}) {
    if (std::optional<std::string> value = os::read_env_var_raw(name)) {
      return os::join_path(*value, "Downloads");
    }
  }
  return os::temp_folder();
}

std::string sanitize_export_file_name(std::string_view requested) {
  const std::string_view trimmed = os::text_trim(requested);
  std::string name;
  name.reserve(trimmed.size());
  os::Utf8Decoder decoder(trimmed);
  while (std::optional<os::Utf8Char> c = decoder.next()) {
    // Bytes of an invalid UTF-8 sequence are never replaced; they are copied unchanged.
    if (c->valid && replaced_by_underscore(c->code_point)) {
      name.push_back('_');
    } else {
      // The character's original bytes are copied, so multibyte characters survive intact.
      name.append(trimmed.substr(c->offset, c->length));
    }
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  // Example: "  Rapport: Q1?.. " is trimmed, becomes "Rapport_ Q1_..", then loses its trailing
  // dots. A name made only of dots and blanks ends up empty here.
  if (name.empty()) return "export.xlsx";
  return name;
}

std::string export_candidate(std::string_view folder, std::string_view name, int attempt) {
  if (attempt == 0) return os::join_path(folder, name);
  std::optional<std::string> stem = os::file_base_name(name);
  if (!stem) stem = "export";  // only "", "." and "..", which no cleaned name is
  std::optional<std::string> extension = os::file_extension(name);
  // A name without an extension gives candidates without a dot.
  const std::string ext = extension ? "." + *extension : "";
  if (attempt <= kLastNumberedAttempt) {
    // Example: "rapport.xlsx" at attempt 3 gives "rapport (3).xlsx".
    return os::join_path(folder, *stem + " (" + std::to_string(attempt) + ")" + ext);
  }
  // Attempt 1000 gives "rapport-<seconds>.xlsx" for the same name.
  const std::uint64_t seconds = os::unix_seconds(os::system_time_now());
  return os::join_path(folder, *stem + "-" + std::to_string(seconds) + ext);
}

std::optional<std::string> unique_export_path(std::string_view folder, std::string_view name,
                                              const ClaimName& claim) {
  // Attempts 0 to 1000 inclusive, that is 1001 candidates at most.
  for (int attempt = 0; attempt <= kFallbackAttempt; ++attempt) {
    std::string path = export_candidate(folder, name, attempt);
    // The fallback candidate is claimed without an existence test; for the others the test only
    // skips names known to be taken.
    if (attempt < kFallbackAttempt && os::path_exists(path)) continue;
    switch (claim(path)) {
      case NameClaim::claimed:
        return path;
      case NameClaim::taken_meanwhile:
        // A name lost between the test and the claim moves on to the next attempt. After the
        // fallback the loop ends and nothing is answered.
        continue;
      case NameClaim::failed:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

platform::Result<std::string> save_export_file(std::string_view file_name,
                                               std::span<const std::uint8_t> bytes) {
  // An empty payload is refused before the folder or any file is created.
  if (bytes.empty()) return platform::fail("fichier vide");
  const std::string folder = export_folder();
  if (!os::create_folder_tree(folder)) return platform::fail("dossier export inaccessible");
  const std::string name = sanitize_export_file_name(file_name);
  // Written first under no name, so that the file appears only complete and a crash halfway
  // leaves nothing; then linked under the first free name. The existence test only skips names
  // known to be taken; the link decides, so a file that appears in between is passed over, never
  // written over. The fallback name never replaces either: when it is taken too, the export fails.
  platform::Result<os::PendingFile> file = os::create_pending_file(folder);
  // A failed create or write ends the export before any name is tried.
  if (!file || !file->write(os::as_chars(bytes))) return platform::fail("export impossible");
  std::optional<std::string> path =
      unique_export_path(folder, name, [&file](const std::string& free_path) {
        platform::Result<void> published = file->publish(free_path);
        if (published) return NameClaim::claimed;
        return published.error().kind == platform::ErrorKind::already_exists
                   ? NameClaim::taken_meanwhile
                   : NameClaim::failed;
      });
  if (!path) return platform::fail("export impossible");
  // The path is made absolute, then converted lossily so the answer is always text.
  return os::lossy_text(os::absolute_path(*path));
}

}  // namespace vordan::commands
