// The embedded web client: its files as brotli streams in a perfect-hash table, and the script
// digests of the pages' security policy. All of it is constant data generated at build time
// (tools/bundle-gen); these records only refer to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vordan::context {

// One displacement pair of a perfect-hash table.
struct DisplacementPair {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

// One stored file: its path in the web client ("/index.html") and one complete brotli stream of
// its content. Entries with equal content share their stream.
struct AssetEntry {
  std::string_view path;
  std::span<const std::uint8_t> storedBytes;
};

// The perfect-hash table of the stored files; `entries` is in the generator's order.
struct AssetTable {
  std::span<const DisplacementPair> displacements;
  std::span<const AssetEntry> entries;
  std::uint64_t seed = 0;
};

// A hash source of the security policy ("'sha256-...'").
struct ScriptDigest {
  static constexpr std::uint8_t kStyle = 1;  // every other kind is a script digest
  std::uint8_t kind = 0;
  std::string_view source;
};

// The digests of one page's own inline content.
struct PageDigestEntry {
  std::string_view path;
  std::span<const ScriptDigest> digests;
};

// The perfect-hash table of the pages' digest lists, built like AssetTable.
struct PageDigestTable {
  std::span<const DisplacementPair> displacements;
  std::span<const PageDigestEntry> entries;
  std::uint64_t seed = 0;
};

// The bundle descriptor: twelve words of references to constant data. Copying it copies only
// the references; the data must outlive every copy (the generated tables live for the process).
struct WebClientBundle {
  AssetTable assets;
  std::span<const ScriptDigest> scriptDigests;
  PageDigestTable pageDigests;
};

// The descriptor of the bundle generated from the web client folder at build time. Declared
// here, defined by the generated library (target vordan_web_client), which only the program and
// the tests of the embedding link.
WebClientBundle generated_web_client_bundle();

// The slot a key probes in a table of `entry_count` entries: SipHash-1-3-128 keyed with
// (0, seed) over the key's bytes, then the displacement pair of its bucket. Nothing for a table
// without displacement pairs or entries. The generator places keys with the same function.
std::optional<std::size_t> perfect_hash_slot(std::span<const DisplacementPair> displacements,
                                             std::size_t entry_count, std::uint64_t seed,
                                             std::string_view key);

// The index of the entry whose path equals `key` byte for byte, or nothing.
std::optional<std::size_t> find_asset_index(const AssetTable& table, std::string_view key);
std::optional<std::size_t> find_asset_index(const PageDigestTable& table, std::string_view key);

// The content of the stored file at `path` (as stored: beginning with "/"), newly decompressed.
// Nothing when the path is not stored or its stream is damaged or cut short; never partial
// content. Keeps no state: callable from any thread at once.
std::optional<std::vector<std::uint8_t>> get_asset(const WebClientBundle& bundle,
                                                   std::string_view path);

// Every entry in table order, with its still compressed bytes borrowed from the constant data.
std::span<const AssetEntry> iter_assets(const WebClientBundle& bundle);

// The digests a page's policy needs: the global list, then the page's own list (nothing more
// when the page is not in the page table).
std::vector<ScriptDigest> page_csp_hashes(const WebClientBundle& bundle, std::string_view page);

// Called once by the shell when the event loop is ready, after the windows are created and
// before the setup hook. The bundle needs no preparation: it does nothing.
void setup_assets(const WebClientBundle& bundle);

}  // namespace vordan::context
