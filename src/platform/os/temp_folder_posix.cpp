#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/this_process.h"

namespace vordan::platform::os {
namespace {

// WebKit keeps its cache in "vordan-4417" of the same cache folder: a name of our own beside it.
constexpr std::string_view kCacheFolderName = "vordan-4417-temp";
constexpr std::string_view kSharedFolder = "/tmp";
constexpr std::string_view kSharedNamePrefix = "vordan-4417-";
constexpr std::size_t kUniqueSuffixLength = 6;  // mkdtemp's XXXXXX
// Nothing can be created below a device file, so whatever is meant for it fails at once.
constexpr std::string_view kNowhere = "/dev/null/vordan-4417";

// The XDG rules ignore a relative value.
std::optional<std::string> absolute_variable(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

bool is_own_folder(const std::string& folder) {
  Result<FileMetadata> there = file_metadata(folder);
  return there && there->is_folder && there->owner_uid == effective_user_id();
}

// After su or sudo the variables may still name the other account's folders: such a folder is
// none of this account's, and a home that does not exist is not made here.
std::optional<std::string> own_cache_folder() {
  if (std::optional<std::string> cache = absolute_variable("XDG_CACHE_HOME")) {
    if (create_folder_tree(*cache, 0700) && is_own_folder(*cache)) return cache;
  }
  if (std::optional<std::string> home = absolute_variable("HOME"); home && is_own_folder(*home)) {
    std::string cache = join_path(*home, ".cache");
    if (create_folder_tree(cache, 0700) && is_own_folder(cache)) return cache;
  }
  return std::nullopt;
}

// A folder "<fixed>-XXXXXX" of this account: an earlier run's when one is there, so that the log
// and the terminal id last as long as /tmp does (one another account made is refused by the
// claim), else a new one.
Result<std::string> own_unique_folder(const std::string& fixed_name) {
  const std::string prefix = fixed_name + "-";
  std::vector<std::string> earlier;
  if (DIR* shared = opendir(std::string(kSharedFolder).c_str())) {
    while (const dirent* entry = readdir(shared)) {
      const std::string_view name = entry->d_name;
      if (name.starts_with(prefix) && name.size() == prefix.size() + kUniqueSuffixLength) {
        earlier.emplace_back(name);
      }
    }
    closedir(shared);
  }
  std::sort(earlier.begin(), earlier.end());
  for (const std::string& name : earlier) {
    std::string folder = join_path(kSharedFolder, name);
    if (claim_private_folder(folder)) return folder;
  }
  return create_unique_private_folder(join_path(kSharedFolder, prefix));
}

void tell(const std::string& what) {
  const std::string line = "vordan-4417: " + what + "\n";
  // One write, so that the line is not mixed with another thread's output.
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

std::string not_written(const std::string& because) {
  return because + "; temporary files are not written (TMPDIR can name a folder for them)";
}

std::string decide() {
  if (std::optional<std::string> cache = own_cache_folder()) {
    std::string folder = join_path(*cache, kCacheFolderName);
    Result<void> claimed = claim_private_folder(folder);
    if (claimed) return folder;
    // An account with a home keeps its files out of the shared /tmp.
    tell(not_written(claimed.error().message));
    return std::string(kNowhere);
  }
  const std::string fixed_name =
      std::string(kSharedNamePrefix) + std::to_string(effective_user_id());
  std::string fixed = join_path(kSharedFolder, fixed_name);
  Result<void> claimed = claim_private_folder(fixed);
  if (claimed) return fixed;
  Result<std::string> instead = own_unique_folder(fixed_name);
  if (!instead) {
    tell(not_written(claimed.error().message + "; " + instead.error().message));
    return std::string(kNowhere);
  }
  tell(claimed.error().message + "; temporary files go to " + *instead + " instead");
  return std::move(*instead);
}

struct Decision {
  std::string environment;  // what it was decided from
  std::string folder;
};

std::string decided_from() {
  std::string key = std::to_string(effective_user_id());
  for (const char* name : {"XDG_CACHE_HOME", "HOME"}) {
    const char* value = getenv(name);
    key += value == nullptr ? std::string(1, '\1') : '=' + std::string(value);
    key += '\0';
  }
  return key;
}

}  // namespace

std::string temp_folder() {
  const char* value = getenv("TMPDIR");
  if (value != nullptr && *value != '\0') return value;
  // Never destroyed: a thread may still log while the program ends.
  static std::mutex* const mutex = new std::mutex;
  static std::optional<Decision>* const decision = new std::optional<Decision>;
  const std::lock_guard lock(*mutex);
  std::string environment = decided_from();
  if (!*decision || (*decision)->environment != environment) {
    *decision = Decision{std::move(environment), decide()};
    return (*decision)->folder;
  }
  std::string& folder = (*decision)->folder;
  // Removed meanwhile (a cleaner of /tmp), it is made again; should another account have taken
  // the name by then, nothing more is written there.
  if (folder != kNowhere) {
    if (Result<void> still = claim_private_folder(folder); !still) {
      tell(not_written(still.error().message));
      folder = std::string(kNowhere);
    }
  }
  return folder;
}

}  // namespace vordan::platform::os
