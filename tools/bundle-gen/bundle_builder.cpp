/*
 * Builds the bundle in memory. build_bundle checks the quality and paths, gathers each distinct
 * content once, and compresses the contents with brotli on a thread pool. It then packs the
 * streams back to back into one blob and lays out a perfect-hash table over all paths plus a
 * second one over the pages. Script files and each page's inline scripts get SHA-256 CSP sources
 * computed with OpenSSL. InMemoryBundle turns the result into the context descriptor: it copies
 * the paths into one string and points spans into the BuiltBundle's blob, so the BuiltBundle must
 * outlive it.
 */
#include "bundle_builder.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_map>

#include "inline_scripts.h"
#include "perfect_hash_builder.h"
#include "platform/app/asset_protocol.h"

namespace vordan::bundle_gen {
namespace {

// The window the brotli command picks for a file of this size: the smallest that holds it.
int window_bits_for(std::size_t size) {
  int bits = BROTLI_MIN_WINDOW_BITS;
  while (bits < BROTLI_MAX_WINDOW_BITS && (std::size_t{1} << bits) - 16 < size) ++bits;
  return bits;
}

platform::Result<std::vector<std::uint8_t>> compress(std::string_view content, int quality) {
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
  if (size == 0) size = content.size() + 1024;  // the bound overflowed: too large to matter here
  std::vector<std::uint8_t> out(size);
  // size goes in as the buffer's capacity and comes back as the bytes written.
  if (!BrotliEncoderCompress(quality, window_bits_for(content.size()), BROTLI_MODE_GENERIC,
                             content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                             &size, out.data())) {
    return platform::fail("brotli encoder failed");
  }
  out.resize(size);
  return out;
}

// Compresses each content on a pool of threads, largest first so the long ones start early.
platform::Result<std::vector<std::vector<std::uint8_t>>> compress_all(
    const std::vector<std::string_view>& contents, const BuildOptions& options) {
  std::vector<std::size_t> order(contents.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts largest first; the stable sort keeps equal sizes in index order, so the order is the
  // same from run to run.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return contents[a].size() > contents[b].size();
  });

  std::vector<std::vector<std::uint8_t>> streams(contents.size());
  // The shared counter hands each position in order to exactly one thread.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    // After any failure, the other threads stop taking new work.
    while (!failed) {
      const std::size_t i = next.fetch_add(1);
      if (i >= order.size()) return;
      auto stream = compress(contents[order[i]], options.quality);
      if (!stream) {
        failed = true;
        return;
      }
      // Each index is written by one thread only, into a vector sized beforehand, so no lock is
      // needed.
      streams[order[i]] = std::move(*stream);
    }
  };
  // hardware_concurrency may report 0; the cap and floor below then give at least one thread and
  // never more threads than contents, for example 4 contents on 16 cores use 4.
  unsigned threads = options.threads ? options.threads : std::thread::hardware_concurrency();
  threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(contents.size())));
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread is itself one of the workers.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& thread : pool) thread.join();
  if (failed) return platform::fail("brotli encoder failed");
  return streams;
}

// Scripts and pages by the type the asset scheme serves them with, so letter case does not count.
bool is_script_path(std::string_view path) {
  return platform::mime_type_for_path(path) == "text/javascript";
}

platform::Error path_error(const std::string& path, const char* why) {
  return platform::Error{"invalid web client path \"" + path + "\": " + why};
}

}  // namespace

std::string sha256_source(std::string_view content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(content.data(), content.size(), digest, &digest_size, EVP_sha256(), nullptr);
  // Room for the base64 of the largest digest plus the NUL that EVP_EncodeBlock writes; SHA-256's
  // 32 bytes give 44 characters.
  unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int base64_size = EVP_EncodeBlock(base64, digest, static_cast<int>(digest_size));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64), base64_size) + "'";
}

platform::Result<BuiltBundle> build_bundle(const std::vector<SourceFile>& files,
                                           const BuildOptions& options) {
  if (options.quality < BROTLI_MIN_QUALITY || options.quality > BROTLI_MAX_QUALITY) {
    return platform::fail("brotli quality must be 0 to 11, not " + std::to_string(options.quality));
  }
  for (const auto& file : files) {
    // Checked before any compression, so a bad path costs no work.
    if (file.path.empty() || file.path.front() != '/') {
      return std::unexpected(path_error(file.path, "it must begin with \"/\""));
    }
  }

  // One stream per distinct content: identical files share it.
  std::vector<std::string_view> contents;
  std::vector<std::size_t> content_of(files.size());
  std::unordered_map<std::string_view, std::size_t> seen;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The map keys view the files' contents; for the contents "x", "y", "x", it gives contents {x,
    // y} and content_of {0, 1, 0}.
    const auto [it, added] = seen.try_emplace(files[i].content, contents.size());
    if (added) contents.push_back(files[i].content);
    content_of[i] = it->second;
  }
  auto streams = compress_all(contents, options);
  if (!streams) return std::unexpected(streams.error());

  BuiltBundle built;
  std::vector<std::size_t> stream_offset(streams->size());
  for (std::size_t i = 0; i < streams->size(); ++i) {
    // Each stream's offset is the blob's size just before it is appended.
    stream_offset[i] = built.blob.size();
    built.blob.insert(built.blob.end(), (*streams)[i].begin(), (*streams)[i].end());
  }

  std::vector<std::string_view> keys;
  keys.reserve(files.size());
  for (const auto& file : files) keys.push_back(file.path);
  auto table = build_perfect_hash(keys);
  if (!table) return std::unexpected(table.error());
  built.seed = table->seed;
  built.displacements = std::move(table->displacements);
  // Entries follow slot order: slotKeys[slot] is the file index, and its content picks the shared
  // stream.
  for (const std::size_t key : table->slotKeys) {
    const std::size_t content = content_of[key];
    built.entries.push_back({files[key].path, stream_offset[content], (*streams)[content].size()});
  }

  std::vector<std::string_view> pages;
  std::vector<const SourceFile*> page_files;
  for (const auto& file : files) {
    // Script digests follow file order, not table order.
    if (is_script_path(file.path)) built.scriptDigests.push_back(sha256_source(file.content));
    if (platform::is_page_path(file.path)) {
      pages.push_back(file.path);
      // Keeps the page's file so its inline scripts can be read once the page slots are known.
      page_files.push_back(&file);
    }
  }
  auto page_table = build_perfect_hash(pages);
  if (!page_table) return std::unexpected(page_table.error());
  built.pageSeed = page_table->seed;
  built.pageDisplacements = std::move(page_table->displacements);
  // pages and pageScriptDigests are filled in page-slot order, side by side.
  for (const std::size_t key : page_table->slotKeys) {
    built.pages.emplace_back(pages[key]);
    std::vector<std::string>& own = built.pageScriptDigests.emplace_back();
    for (const std::string& script : inline_scripts(page_files[key]->content)) {
      own.push_back(sha256_source(script));
    }
  }
  return built;
}

InMemoryBundle::InMemoryBundle(const BuiltBundle& built) {
  // Paths back to back, as the generated tables keep them in the program's constant data.
  std::size_t path_bytes = 0;
  for (const auto& entry : built.entries) path_bytes += entry.path.size();
  // The reserve stops paths_ from reallocating, so the string_views taken below stay valid.
  paths_.reserve(path_bytes);
  for (const auto& entry : built.entries) {
    const std::size_t at = paths_.size();
    paths_ += entry.path;
    // The span views built.blob in place; nothing is copied.
    entries_.push_back({std::string_view(paths_).substr(at, entry.path.size()),
                        std::span(built.blob).subspan(entry.offset, entry.length)});
  }
  for (const auto& source : built.scriptDigests) digests_.push_back({0, source});
  // Sized before any spans are taken, so the per-page vectors never move.
  page_digests_.resize(built.pages.size());
  for (std::size_t i = 0; i < built.pages.size(); ++i) {
    // A missing digest list gives the page an empty list.
    if (i < built.pageScriptDigests.size()) {
      for (const auto& source : built.pageScriptDigests[i]) page_digests_[i].push_back({0, source});
    }
    pages_.push_back({built.pages[i], page_digests_[i]});
  }
  // The asset table, global digests and page table, each built from views of this object's vectors
  // and of built.
  bundle_ = {{built.displacements, entries_, built.seed},
             digests_,
             {built.pageDisplacements, pages_, built.pageSeed}};
}

}  // namespace vordan::bundle_gen
