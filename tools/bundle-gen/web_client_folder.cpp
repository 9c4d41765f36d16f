/*
 * Loads every file below a folder into memory as SourceFile entries. read_web_client_folder walks
 * the tree recursively, prunes version-control entries, reads each regular file whole through
 * read_file, and returns the list sorted by path. Any open, read or walk error aborts with an
 * error naming the path.
 */
#include "web_client_folder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vordan::bundle_gen {
namespace {

platform::Error io_error(const std::filesystem::path& path, const std::string& cause) {
  return platform::Error{"cannot read " + path.string() + ": " + cause};
}

platform::Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(io_error(path, "cannot open the file"));
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty file reads as an empty string; only a stream failure during reading is an error.
  if (in.bad()) return std::unexpected(io_error(path, "read error"));
  return content;
}

// A checkout's bookkeeping, never part of the client.
bool is_version_control(const std::filesystem::path& name) {
  return name == ".git" || name == ".svn" || name == ".hg";
}

}  // namespace

platform::Result<std::vector<SourceFile>> read_web_client_folder(
    const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    return std::unexpected(io_error(folder, "not a folder"));
  }
  std::vector<SourceFile> files;
  std::filesystem::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (is_version_control(it->path().filename())) {
      // This stops descent into such a folder; a file with one of these names is skipped by the
      // continue alone.
      it.disable_recursion_pending();
      continue;
    }
    std::error_code type_ec;
    // Entries whose type cannot be determined are skipped rather than reported.
    if (!it->is_regular_file(type_ec)) continue;
    auto content = read_file(it->path());
    if (!content) return std::unexpected(content.error());
    files.push_back(
        {"/" + it->path().lexically_relative(folder).generic_string(), std::move(*content)});
  }
  if (ec) return std::unexpected(io_error(folder, ec.message()));
  // Sorting makes the output independent of the directory iteration order.
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return files;
}

}  // namespace vordan::bundle_gen
