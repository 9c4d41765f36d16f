#include "context/web_client_bundle.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "context/siphash.h"

namespace vordan::context {
namespace {

// The decoder's input and output windows.
constexpr std::size_t kWindowBytes = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> content;
  content.reserve(stored.size());
  const std::uint8_t* next_in = stored.data();
  std::size_t remaining = stored.size();
  std::uint8_t window[kWindowBytes];
  for (;;) {
    std::size_t avail_in = std::min(kWindowBytes, remaining);
    const std::uint8_t* in = next_in;
    std::size_t avail_out = sizeof window;
    std::uint8_t* out = window;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &in, &avail_out, &out, nullptr);
    remaining -= static_cast<std::size_t>(in - next_in);
    next_in = in;
    content.insert(content.end(), window, out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        return content;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // A stream that wants more than it has was cut short: no partial content.
        if (remaining == 0) return std::nullopt;
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Byte equality of two paths, inline: for keys of a few dozen bytes the call into the C
// library's memcmp costs as much as the rest of the probe.
bool equal_bytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t n = a.size();
  if (n < 8) return a == b;
  std::uint64_t diff = load_word(a.data() + n - 8) ^ load_word(b.data() + n - 8);
  for (std::size_t i = 0; i + 8 < n; i += 8)
    diff |= load_word(a.data() + i) ^ load_word(b.data() + i);
  return diff == 0;
}

// a % d for 32-bit operands by two multiplications with the reciprocal M = 2^64 / d rounded up
// (Lemire, Kaser and Kurz, "Faster remainder by direct computation", exact for every 32-bit a
// and d > 0). Remembers the last divisor's reciprocal, whose computation is itself a division.
class Remainder {
 public:
  std::uint32_t of(std::uint32_t a, std::uint32_t d) {
    if (d != divisor_) {
      divisor_ = d;
      reciprocal_ = UINT64_MAX / d + 1;  // wraps to 0 for d = 1, which still gives 0
    }
    const std::uint64_t low = reciprocal_ * a;
    // The high word of the 96-bit product low * d, without a 128-bit type.
    const std::uint64_t part = (low & 0xffffffffu) * d;
    return static_cast<std::uint32_t>(((low >> 32) * d + (part >> 32)) >> 32);
  }

 private:
  std::uint32_t divisor_ = 0;
  std::uint64_t reciprocal_ = 0;
};

template <class Table>
std::optional<std::size_t> find_index(const Table& table, std::string_view key) {
  const auto slot = perfect_hash_slot(table.displacements, table.entries.size(), table.seed, key);
  if (!slot || !equal_bytes(table.entries[*slot].path, key)) return std::nullopt;
  return slot;
}

}  // namespace

std::optional<std::size_t> perfect_hash_slot(std::span<const DisplacementPair> displacements,
                                             std::size_t entry_count, std::uint64_t seed,
                                             std::string_view key) {
  if (displacements.empty() || entry_count == 0) return std::nullopt;
  const SipHash128 hash = siphash13_128(0, seed, key);
  const auto g = static_cast<std::uint32_t>(hash.h1 >> 32);
  const auto f1 = static_cast<std::uint32_t>(hash.h1);
  const auto f2 = static_cast<std::uint32_t>(hash.h2);
  if (displacements.size() > UINT32_MAX || entry_count > UINT32_MAX) {
    const DisplacementPair pair = displacements[g % displacements.size()];
    return static_cast<std::uint32_t>(pair.d2 + f1 * pair.d1 + f2) % entry_count;
  }
  // The two remainders are the costliest steps of the probe after the hash: divisions by the
  // table's sizes, which never change, so each thread keeps their reciprocals.
  thread_local Remainder pair_remainder, entry_remainder;
  const DisplacementPair pair =
      displacements[pair_remainder.of(g, static_cast<std::uint32_t>(displacements.size()))];
  const std::uint32_t index = pair.d2 + f1 * pair.d1 + f2;  // modulo 2^32 by unsigned wrap
  return entry_remainder.of(index, static_cast<std::uint32_t>(entry_count));
}

std::optional<std::size_t> find_asset_index(const AssetTable& table, std::string_view key) {
  return find_index(table, key);
}

std::optional<std::size_t> find_asset_index(const PageDigestTable& table, std::string_view key) {
  return find_index(table, key);
}

std::optional<std::vector<std::uint8_t>> get_asset(const WebClientBundle& bundle,
                                                   std::string_view path) {
  const auto index = find_asset_index(bundle.assets, path);
  if (!index) return std::nullopt;
  return decompress(bundle.assets.entries[*index].storedBytes);
}

std::span<const AssetEntry> iter_assets(const WebClientBundle& bundle) {
  return bundle.assets.entries;
}

std::vector<ScriptDigest> page_csp_hashes(const WebClientBundle& bundle, std::string_view page) {
  std::vector<ScriptDigest> digests(bundle.scriptDigests.begin(), bundle.scriptDigests.end());
  if (const auto index = find_asset_index(bundle.pageDigests, page)) {
    const auto& own = bundle.pageDigests.entries[*index].digests;
    digests.insert(digests.end(), own.begin(), own.end());
  }
  return digests;
}

void setup_assets(const WebClientBundle& /*bundle*/) {}

}  // namespace vordan::context
