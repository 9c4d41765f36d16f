// SipHash, the keyed hash of the perfect-hash tables of the embedded web client.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vordan::context {

// The two 64-bit halves of a 128-bit SipHash value, in output order (h1 = bytes 0-7 read as
// little-endian, h2 = bytes 8-15).
struct SipHash128 {
  std::uint64_t h1 = 0;
  std::uint64_t h2 = 0;
};

// SipHash with `C` compression and `D` finalisation rounds over the bytes of `data`, keyed with
// (k0, k1). `Wide` selects the 128-bit form; the 64-bit form fills only the first word.
// Instantiated for <1, 3> and <2, 4> in both forms; pure, callable from any thread.
template <int C, int D, bool Wide>
std::array<std::uint64_t, 2> siphash(std::uint64_t k0, std::uint64_t k1, std::string_view data);

// SipHash-1-3 in its 128-bit form: the hash of every bundle table lookup.
inline SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  const auto words = siphash<1, 3, true>(k0, k1, data);
  return {words[0], words[1]};
}

}  // namespace vordan::context
