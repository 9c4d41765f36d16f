// Build-time search for the perfect-hash tables of the web client bundle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "context/web_client_bundle.h"
#include "platform/error.h"

namespace vordan::bundle_gen {

// A table that places every key on its own slot of context::perfect_hash_slot.
struct PerfectHash {
  std::uint64_t seed = 0;
  std::vector<context::DisplacementPair> displacements;
  // slotKeys[slot] = index into the keys given to build_perfect_hash.
  std::vector<std::size_t> slotKeys;
};

// Searches seeds (a fixed sequence, so builds are reproducible) and displacement pairs, one pair
// per five keys rounded up, until every key lands on a slot of its own. The keys must be
// distinct; a key given twice is an error. Otherwise it fails only when no seed of the sequence
// works, which does not happen in practice.
platform::Result<PerfectHash> build_perfect_hash(std::span<const std::string_view> keys);

}  // namespace vordan::bundle_gen
