/*
 * Tests the bundle builder together with the WebClientBundle lookups. A synthetic client is built
 * once per suite and viewed through InMemoryBundle. Every stored path must give back its original
 * content, absent paths must find nothing even on occupied slots, identical contents must share
 * one stream, and damaged streams must give nothing. Separate tests build small bundles directly
 * to check that the perfect-hash lookup agrees with the builder for many table sizes, and to check
 * the builder's digests, page list, refusals and empty input.
 */
#include "context/web_client_bundle.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bundle_builder.h"
#include "perfect_hash_builder.h"
#include "support/synthetic_web_client.h"

namespace vordan::context {
namespace {

using bundle_gen::BuiltBundle;
using bundle_gen::InMemoryBundle;
using bundle_gen::SourceFile;

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  // Byte-wise copy, so compressed-then-returned content compares directly with a source file's
  // text.
  return std::string(bytes.begin(), bytes.end());
}

// The synthetic client, built once at low quality (the table does not depend on it).
class SyntheticBundle : public ::testing::Test {
 protected:
  // Suite-wide statics on the heap; view_ holds spans into built_'s blob, which is why teardown
  // deletes view_ before built_.
  static void SetUpTestSuite() {
    files_ = new std::vector<SourceFile>(testing::synthetic_web_client({}));
    auto built = bundle_gen::build_bundle(*files_, {.quality = 1});
    ASSERT_TRUE(built) << built.error().message;
    built_ = new BuiltBundle(std::move(*built));
    // The view reads built_ in place, so built_ must stay alive and unmoved while the view is
    // used.
    view_ = new InMemoryBundle(*built_);
  }
  static void TearDownTestSuite() {
    delete view_;
    delete built_;
    delete files_;
  }
  // The descriptor every test reads.
  const WebClientBundle& bundle() const { return view_->bundle(); }

  static std::vector<SourceFile>* files_;
  static BuiltBundle* built_;
  static InMemoryBundle* view_;
};
std::vector<SourceFile>* SyntheticBundle::files_ = nullptr;
BuiltBundle* SyntheticBundle::built_ = nullptr;
InMemoryBundle* SyntheticBundle::view_ = nullptr;

TEST_F(SyntheticBundle, HoldsTheClientsShape) {
  // These counts are fixed by the synthetic client: 389 assets take (389 + 4) / 5 = 78
  // displacements.
  EXPECT_EQ(iter_assets(bundle()).size(), 389u);
  EXPECT_EQ(bundle().assets.displacements.size(), 78u);
  EXPECT_EQ(bundle().scriptDigests.size(), 290u);
  EXPECT_EQ(bundle().pageDigests.entries.size(), 4u);
  // Four pages fit in one displacement pair: (4 + 4) / 5 = 1.
  EXPECT_EQ(bundle().pageDigests.displacements.size(), 1u);
  for (const auto& entry : iter_assets(bundle())) EXPECT_EQ(entry.path.substr(0, 1), "/");
  for (const auto& digest : bundle().scriptDigests) {
    // Kind 0 is what InMemoryBundle gives every global digest.
    EXPECT_EQ(digest.kind, 0);
    // 8 characters of "'sha256-", plus 44 base64 characters for 32 digest bytes (one '=' of
    // padding), plus the closing quote, make 53.
    EXPECT_EQ(digest.source.size(), 53u);
    EXPECT_EQ(digest.source.substr(0, 8), "'sha256-");
    EXPECT_EQ(digest.source.substr(51), "='");
  }
}

TEST_F(SyntheticBundle, EveryStoredPathGivesItsContent) {
  for (const auto& file : *files_) {
    const auto index = find_asset_index(bundle().assets, file.path);
    ASSERT_TRUE(index) << file.path;
    // The stored path must equal the key asked for, not just some key on the same slot.
    EXPECT_EQ(bundle().assets.entries[*index].path, file.path);
    const auto content = get_asset(bundle(), file.path);
    ASSERT_TRUE(content) << file.path;
    EXPECT_EQ(as_text(*content), file.content) << file.path;
  }
}

// The table is full (as many entries as keys), so every absent key probes an occupied entry and
// only the key comparison can refuse it.
TEST_F(SyntheticBundle, AbsentPathsFindNothingEvenOnAnOccupiedEntry) {
  const auto& table = bundle().assets;
  for (const std::string path : {"index.html", "/index.htm", "/Index.html", "/index.html ", "", "/",
                                 "/absent.js", "/assets/img/lo32", "/assets/img/lo32 (1).jpg/"}) {
    // Each absent path lands on a slot of the full table, so any refusal below must come from the
    // key comparison.
    ASSERT_TRUE(perfect_hash_slot(table.displacements, table.entries.size(), table.seed, path));
    EXPECT_FALSE(find_asset_index(table, path)) << path;
    EXPECT_FALSE(get_asset(bundle(), path)) << path;
  }
}

// An absent key of the same length as the stored key on the slot it probes, differing from it in
// one byte only, wherever that byte is: only a comparison of every byte refuses it.
TEST(WebClientBundle, AbsentKeyOfTheSameLengthOnAStoredKeysSlotFindsNothing) {
  std::vector<SourceFile> files;
  // Lengths just below, at and above multiples of 8 and 16.
  for (const std::size_t length : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 33u}) {
    std::string path = "/";
    // The letters cycle from 'b': length 3 gives "/bc", and length 33 wraps past 'z' back to 'a'.
    for (std::size_t i = 1; i < length; ++i) path += static_cast<char>('a' + i % 26);
    files.push_back({path, "content of " + path});
  }
  auto built = bundle_gen::build_bundle(files, {.quality = 1});
  ASSERT_TRUE(built) << built.error().message;
  InMemoryBundle view(*built);
  const AssetTable& table = view.bundle().assets;
  for (std::size_t slot = 0; slot < table.entries.size(); ++slot) {
    const std::string stored(table.entries[slot].path);
    for (std::size_t at = 0; at < stored.size(); ++at) {
      bool found = false;
      // Tries each byte value at this position until one lands on the stored key's slot.
      for (int byte = 0; byte < 256 && !found; ++byte) {
        std::string absent = stored;
        absent[at] = static_cast<char>(byte);
        // Skips the stored key itself and any variant hashing to another slot.
        if (absent == stored ||
            perfect_hash_slot(table.displacements, table.entries.size(), table.seed, absent) !=
                slot) {
          continue;
        }
        found = true;
        EXPECT_FALSE(find_asset_index(table, absent)) << stored << " byte " << at;
        EXPECT_FALSE(get_asset(view.bundle(), absent)) << stored << " byte " << at;
      }
      // If no variant reaches the slot, this position went untested, so the test reports it.
      EXPECT_TRUE(found) << "no key on the slot of " << stored << " differs at byte " << at;
    }
  }
}

TEST_F(SyntheticBundle, IdenticalFilesShareOneStream) {
  const auto entry = [&](std::string_view path) {
    return bundle().assets.entries[*find_asset_index(bundle().assets, path)].storedBytes;
  };
  const auto first = entry("/assets/img/1384.jpg");
  for (const char* twin : {"/assets/img/4171.jpg", "/assets/img/8181.jpg"}) {
    // The same data pointer proves one shared stream, not merely equal bytes.
    EXPECT_EQ(entry(twin).data(), first.data()) << twin;
    EXPECT_EQ(entry(twin).size(), first.size()) << twin;
    EXPECT_EQ(*get_asset(bundle(), twin), *get_asset(bundle(), "/assets/img/1384.jpg"));
  }
  std::set<const std::uint8_t*> streams;
  for (const auto& e : iter_assets(bundle())) streams.insert(e.storedBytes.data());
  // 389 entries, with three twins sharing one stream, leave 389 − 2 = 387 distinct streams.
  EXPECT_EQ(streams.size(), 387u);
}

TEST_F(SyntheticBundle, PagesGetTheGlobalDigestsOnly) {
  // Copies the global digests to compare against page by page.
  const std::vector<ScriptDigest> global(bundle().scriptDigests.begin(),
                                         bundle().scriptDigests.end());
  // A page missing from the page table gets the same global list.
  for (const char* page : {"/index.html", "/compat/webview-trop-ancienne.html", "/unknown.html"}) {
    const auto digests = page_csp_hashes(bundle(), page);
    // Each page must get exactly the 290 global digests, in their stored order.
    ASSERT_EQ(digests.size(), 290u) << page;
    for (std::size_t i = 0; i < digests.size(); ++i) {
      EXPECT_EQ(digests[i].source, global[i].source);
    }
  }
}

// A table whose streams are cut or damaged: such an entry gives nothing, like a missing one.
TEST_F(SyntheticBundle, DamagedStreamsGiveNothing) {
  const auto main_index = *find_asset_index(bundle().assets, "/main-4WPC7HCT.js");
  const auto stored = bundle().assets.entries[main_index].storedBytes;
  // The stream must be longer than two 4096-byte windows, so cuts fall inside the data.
  ASSERT_GT(stored.size(), 4096u * 2) << "the stream should span several input windows";
  std::vector<std::uint8_t> garbage(stored.begin(), stored.end());
  // Flips bits in every seventh byte from offset 100, leaving the stream's start intact.
  for (std::size_t i = 100; i < garbage.size(); i += 7) garbage[i] ^= 0x5a;

  const struct {
    const char* label;
    std::span<const std::uint8_t> bytes;
  } cases[] = {
      {"cut by one byte", stored.first(stored.size() - 1)},
      {"cut in half", stored.first(stored.size() / 2)},
      {"cut at one window", stored.first(4096)},
      {"empty", {}},
      {"damaged", garbage},
  };
  for (const auto& c : cases) {
    // Each case edits copies of the entries and of the descriptor, leaving the suite's shared
    // bundle untouched.
    std::vector<AssetEntry> entries(bundle().assets.entries.begin(), bundle().assets.entries.end());
    entries[main_index].storedBytes = c.bytes;
    WebClientBundle damaged = bundle();
    damaged.assets.entries = entries;
    EXPECT_FALSE(get_asset(damaged, "/main-4WPC7HCT.js")) << c.label;
    // Other entries must still decompress, so only the damaged one fails.
    EXPECT_TRUE(get_asset(damaged, "/index.html")) << c.label;
  }
}

TEST(WebClientBundle, EmptyTablesFindNothing) {
  // One global digest, with the tables left empty.
  const ScriptDigest global[] = {{0, "'sha256-x'"}};
  WebClientBundle bundle;
  bundle.scriptDigests = global;
  EXPECT_FALSE(find_asset_index(bundle.assets, "/index.html"));
  EXPECT_FALSE(get_asset(bundle, "/index.html"));
  EXPECT_TRUE(iter_assets(bundle).empty());
  // Even with no page table, a page gets the global digest.
  EXPECT_EQ(page_csp_hashes(bundle, "/index.html").size(), 1u);
  // Must run on the empty bundle; nothing else is checked.
  setup_assets(bundle);
}

TEST(WebClientBundle, DescriptorIsTwelveWords) {
  // The descriptor's size is pinned to twelve pointer-sized words.
  EXPECT_EQ(sizeof(WebClientBundle), 12 * sizeof(void*));
}

// The generator places keys with plain remainders, the lookup computes them its own way: they
// must agree for every table size (and so every divisor), alternating tables on one thread.
TEST(PerfectHash, LookupFindsWhatTheBuilderPlacedForAnySize) {
  std::vector<std::string> names;
  // Keys "/k0", "/k7919", "/k15838" and so on, all distinct.
  for (int i = 0; i < 1200; ++i) names.push_back("/k" + std::to_string(i * 7919));
  // Sizes from 1 to 1200, including 78 and 389 as in the synthetic client.
  for (const std::size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 9u, 10u, 11u, 31u, 78u, 389u, 1200u}) {
    const std::vector<std::string_view> keys(names.begin(), names.begin() + n);
    const auto table = bundle_gen::build_perfect_hash(keys);
    ASSERT_TRUE(table) << n;
    // One displacement pair per five keys, rounded up: 11 keys take 3.
    ASSERT_EQ(table->displacements.size(), (n + 4) / 5);
    for (std::size_t slot = 0; slot < n; ++slot) {
      // slotKeys[slot] is the index of the key the builder placed on that slot; the lookup must
      // return the same slot.
      EXPECT_EQ(
          perfect_hash_slot(table->displacements, n, table->seed, keys[table->slotKeys[slot]]),
          slot)
          << n;
    }
  }
}

TEST(BundleBuilder, PageListsAndDigestsFollowTheFiles) {
  const std::vector<SourceFile> files = {
      {"/a.js", ""}, {"/b.html", "<p>"}, {"/c.css", "p{}"}, {"/d/e.js", "x"}, {"/empty", ""}};
  // "/a.js" and "/empty" share the empty content, so two threads compress four distinct contents.
  auto built = bundle_gen::build_bundle(files, {.quality = 5, .threads = 2});
  ASSERT_TRUE(built) << built.error().message;
  InMemoryBundle view(*built);
  // SHA-256 of the empty text, the well-known value.
  ASSERT_EQ(view.bundle().scriptDigests.size(), 2u);
  EXPECT_EQ(view.bundle().scriptDigests[0].source,
            "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // Only the ".html" file becomes a page.
  EXPECT_EQ(built->pages, std::vector<std::string>{"/b.html"});
  // An empty file is found and gives an empty vector, not nothing.
  EXPECT_EQ(get_asset(view.bundle(), "/empty"), std::vector<std::uint8_t>{});
  EXPECT_EQ(as_text(*get_asset(view.bundle(), "/d/e.js")), "x");
}

TEST(BundleBuilder, RefusesBadInput) {
  const struct {
    const char* label;
    std::vector<SourceFile> files;
    int quality;
    const char* message;
  } cases[] = {
      {"duplicate path", {{"/a", "1"}, {"/a", "2"}}, 5, "the key \"/a\" is given twice"},
      {"relative path",
       {{"a.js", ""}},
       5,
       "invalid web client path \"a.js\": it must begin with \"/\""},
      {"quality", {{"/a", ""}}, 12, "brotli quality must be 0 to 11, not 12"},
  };
  // The quality and path errors come from build_bundle's own checks, and the duplicate from the
  // perfect-hash build; each must match its exact message.
  for (const auto& c : cases) {
    auto built = bundle_gen::build_bundle(c.files, {.quality = c.quality});
    ASSERT_FALSE(built) << c.label;
    EXPECT_EQ(built.error().message, c.message) << c.label;
  }
}

TEST(BundleBuilder, EmptyClientGivesEmptyTables) {
  // No files and default options.
  auto built = bundle_gen::build_bundle({}, {});
  ASSERT_TRUE(built);
  InMemoryBundle view(*built);
  // No keys, no displacements; every lookup must then fail.
  EXPECT_TRUE(view.bundle().assets.displacements.empty());
  EXPECT_FALSE(get_asset(view.bundle(), "/index.html"));
}

}  // namespace
}  // namespace vordan::context
