/*
 * Searches for a minimal perfect hash that maps n distinct string keys onto n slots.
 * build_perfect_hash rejects duplicates, then draws seeds from a fixed splitmix64 sequence and
 * hands each one to try_seed. try_seed hashes every key under the seed into a bucket selector and
 * two coefficients, groups the keys into buckets, and searches a displacement pair for each bucket
 * so that its keys land on unused slots.
 */
#include "perfect_hash_builder.h"

#include <algorithm>
#include <optional>
#include <string>

#include "context/siphash.h"

namespace vordan::bundle_gen {
namespace {

// Keys per displacement pair: few pairs, quick search.
constexpr std::size_t kKeysPerBucket = 5;
constexpr int kMaxSeedAttempts = 1000;

struct KeyHash {
  std::uint32_t g, f1, f2;
};

KeyHash hash_key(std::uint64_t seed, std::string_view key) {
  const context::SipHash128 h = context::siphash13_128(0, seed, key);
  // g picks the bucket, and f1 and f2 feed the slot formula in try_seed.
  return {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
          static_cast<std::uint32_t>(h.h2)};
}

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Places bucket by bucket, largest first; each bucket takes the first (d1, d2) whose slots are
// all free. Gives nothing when some bucket finds no pair: the caller tries the next seed.
std::optional<PerfectHash> try_seed(std::uint64_t seed, std::span<const std::string_view> keys) {
  const std::size_t n = keys.size();
  // One bucket per five keys, rounded up: 12 keys give 3 buckets, and no keys give no buckets and
  // an empty table.
  const std::size_t bucket_count = (n + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<KeyHash> hashes;
  hashes.reserve(n);
  for (const auto key : keys) hashes.push_back(hash_key(seed, key));

  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].g % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t b = 0; b < bucket_count; ++b) order[b] = b;
  // The largest buckets go first, while most slots are still free. The stable sort keeps ties in
  // bucket order, so the result is reproducible.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  PerfectHash result{seed, std::vector<context::DisplacementPair>(bucket_count),
                     std::vector<std::size_t>(n, kFree)};
  // try_mark[slot] == generation: taken by the pair being tried.
  std::vector<std::uint64_t> try_mark(n, 0);
  // Bumping generation for each trial invalidates all earlier marks without clearing the array.
  std::uint64_t generation = 0;
  std::vector<std::pair<std::size_t, std::size_t>> placed;  // (slot, key)

  for (const std::size_t b : order) {
    bool done = buckets[b].empty();
    for (std::uint32_t d1 = 0; !done && d1 < n; ++d1) {
      for (std::uint32_t d2 = 0; !done && d2 < n; ++d2) {
        ++generation;
        placed.clear();
        bool fits = true;
        for (const std::size_t key : buckets[b]) {
          // The sum wraps at 32 bits before the modulo. For example, f1 7, f2 3, d1 1, d2 2 and n
          // 10 give 12, which is slot 2.
          const std::uint32_t index = d2 + hashes[key].f1 * d1 + hashes[key].f2;
          const std::size_t slot = index % n;
          // A slot is refused if an earlier bucket owns it, or if another key of this bucket took
          // it in the same trial.
          if (result.slotKeys[slot] != kFree || try_mark[slot] == generation) {
            fits = false;
            break;
          }
          try_mark[slot] = generation;
          placed.emplace_back(slot, key);
        }
        if (!fits) continue;
        result.displacements[b] = {d1, d2};
        // Slots are committed only once the whole bucket fits, so a failed trial leaves result
        // unchanged.
        for (const auto& [slot, key] : placed) result.slotKeys[slot] = key;
        done = true;
      }
    }
    if (!done) return std::nullopt;
  }
  return result;
}

}  // namespace

platform::Result<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys) {
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  // Duplicates are found on a sorted copy, but the table is built over the keys in their given
  // order, so slotKeys indexes the caller's span.
  if (const auto twin = std::adjacent_find(sorted.begin(), sorted.end()); twin != sorted.end()) {
    return platform::fail("the key \"" + std::string(*twin) + "\" is given twice");
  }
  std::uint64_t state = 0x766f7264616e3434ULL;
  for (int attempt = 0; attempt < kMaxSeedAttempts; ++attempt) {
    if (auto table = try_seed(splitmix64(state), keys)) return std::move(*table);
  }
  return platform::fail("no perfect hash found for " + std::to_string(keys.size()) + " keys");
}

}  // namespace vordan::bundle_gen
