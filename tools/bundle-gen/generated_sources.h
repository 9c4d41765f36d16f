// Writes a built bundle as sources for the program: the streams as one binary blob pulled in by an
// assembler `.incbin` (fast to build at any size), and a small C++ file with the tables.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "bundle_builder.h"
#include "platform/error.h"

namespace vordan::bundle_gen {

// The three files below `out_dir`, fixed names so the build knows them in advance.
inline constexpr std::string_view kBlobFile = "web_client_blob.bin";
inline constexpr std::string_view kAssemblerFile = "web_client_blob.S";
inline constexpr std::string_view kTablesFile = "web_client_tables.cpp";

// The tables file defining context::generated_web_client_bundle().
std::string tables_source(const BuiltBundle& built, std::string_view symbol);

// The assembler file that defines `symbol` as the bytes of `blob_path` (an ELF target).
std::string assembler_source(const std::filesystem::path& blob_path, std::string_view symbol,
                             std::size_t blob_size);

// Creates `out_dir` and writes the three files (always, so the build sees them newer than their
// inputs). `symbol` names the blob (a C identifier).
platform::Result<void> write_generated_sources(const BuiltBundle& built,
                                               const std::filesystem::path& out_dir,
                                               std::string_view symbol);

}  // namespace vordan::bundle_gen
