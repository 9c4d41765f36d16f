// Reads a web client folder from disk for the generator.
#pragma once

#include <filesystem>
#include <vector>

#include "bundle_builder.h"
#include "platform/error.h"

namespace vordan::bundle_gen {

// Every regular file below `folder` (links to files followed, links to folders not), leaving out
// version-control folders (".git", ".svn", ".hg", and a ".git" file of a linked checkout), as
// "/" + its path relative to the folder with "/" separators, sorted by path bytes. Fails with the
// path and the cause when the folder or a file cannot be read.
platform::Result<std::vector<SourceFile>> read_web_client_folder(
    const std::filesystem::path& folder);

}  // namespace vordan::bundle_gen
