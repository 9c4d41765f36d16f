// Turns the files of a web client into the tables of the embedded bundle, in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "context/web_client_bundle.h"
#include "platform/error.h"

namespace vordan::bundle_gen {

// One file of the web client: its path as stored ("/index.html") and its content.
struct SourceFile {
  std::string path;
  std::string content;
};

struct BuildOptions {
  int quality = 11;      // brotli quality, 0 to 11
  unsigned threads = 0;  // compression threads; 0 = one per core
};

// The generated tables with owned data. Entries refer to their stream by offset into `blob`,
// where every distinct content is stored once.
struct BuiltBundle {
  struct Entry {
    std::string path;
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  std::vector<std::uint8_t> blob;
  std::vector<Entry> entries;  // table order
  std::vector<context::DisplacementPair> displacements;
  std::uint64_t seed = 0;
  std::vector<std::string> scriptDigests;  // sources of kind script, one per script file
  std::vector<std::string> pages;          // page table order, one per ".html" file
  // Beside `pages`: the sources of kind script of each page's own inline scripts, in page order.
  std::vector<std::vector<std::string>> pageScriptDigests;
  std::vector<context::DisplacementPair> pageDisplacements;
  std::uint64_t pageSeed = 0;
};

// Compresses every distinct content once (in parallel), computes the digests of the script files
// (in the order of `files`) and of each page's inline scripts, and builds both perfect-hash
// tables. Scripts and pages are told by their extension as the asset scheme types them (".js",
// ".mjs", ".html", letter case ignored). Paths must be distinct and begin
// with "/". Fails with the reason when a path is invalid or given twice or the encoder fails.
platform::Result<BuiltBundle> build_bundle(const std::vector<SourceFile>& files,
                                           const BuildOptions& options);

// The CSP hash source of a script: "'sha256-" + base64 of SHA-256(content) + "'".
std::string sha256_source(std::string_view content);

// A descriptor over a BuiltBundle in memory, as the generated library gives one over the
// program's constant data; for tests and benchmarks. `built` must outlive it.
class InMemoryBundle {
 public:
  explicit InMemoryBundle(const BuiltBundle& built);
  InMemoryBundle(const InMemoryBundle&) = delete;
  InMemoryBundle& operator=(const InMemoryBundle&) = delete;

  const context::WebClientBundle& bundle() const { return bundle_; }

 private:
  std::string paths_;
  std::vector<context::AssetEntry> entries_;
  std::vector<context::ScriptDigest> digests_;
  std::vector<std::vector<context::ScriptDigest>> page_digests_;  // beside pages_
  std::vector<context::PageDigestEntry> pages_;
  context::WebClientBundle bundle_;
};

}  // namespace vordan::bundle_gen
