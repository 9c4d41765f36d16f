/*
 * Computes SipHash over a byte string. The key is mixed into four state words, and each full
 * 8-byte little-endian block is absorbed with C rounds. A final block carries the length and the
 * leftover bytes, and D rounds finish. The Wide form changes two constants and runs a second
 * finalisation for the upper 64 bits. The template is defined here, so the explicit instantiations
 * are the only forms callers can link against.
 */
#include "context/siphash.h"

#include <bit>
#include <cstring>

namespace vordan::context {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  template <int N>
  void rounds() {
    for (int i = 0; i < N; ++i) round();
  }

  std::uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

// memcpy reads the block at any alignment; on big-endian hosts the swap keeps the little-endian
// byte order the hash uses.
std::uint64_t load_le64(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
  return word;
}

}  // namespace

template <int C, int D, bool Wide>
std::array<std::uint64_t, 2> siphash(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  State s{0x736f6d6570736575ULL ^ k0, 0x646f72616e646f6dULL ^ k1, 0x6c7967656e657261ULL ^ k0,
          0x7465646279746573ULL ^ k1};
  if constexpr (Wide) s.v1 ^= 0xee;

  const char* p = data.data();
  const std::size_t blocks = data.size() / 8;
  for (std::size_t i = 0; i < blocks; ++i, p += 8) {
    const std::uint64_t m = load_le64(p);
    s.v3 ^= m;
    s.rounds<C>();
    s.v0 ^= m;
  }

  // Only the low eight bits of the length survive the shift into the top byte. For example, 11
  // bytes give 0x0B << 56, with the 3 leftover bytes in the low three bytes.
  std::uint64_t last = static_cast<std::uint64_t>(data.size()) << 56;
  const std::size_t tail = data.size() % 8;
  for (std::size_t i = 0; i < tail; ++i) {
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  }
  s.v3 ^= last;
  s.rounds<C>();
  s.v0 ^= last;

  s.v2 ^= Wide ? 0xee : 0xff;
  s.rounds<D>();
  // fold XORs the four words together; in the 64-bit form the second word stays zero.
  std::array<std::uint64_t, 2> out{s.fold(), 0};
  if constexpr (Wide) {
    // The second word comes from D more rounds on the state left after the first fold, following a
    // further change to v1.
    s.v1 ^= 0xdd;
    s.rounds<D>();
    out[1] = s.fold();
  }
  return out;
}

template std::array<std::uint64_t, 2> siphash<1, 3, true>(std::uint64_t, std::uint64_t,
                                                          std::string_view);
template std::array<std::uint64_t, 2> siphash<1, 3, false>(std::uint64_t, std::uint64_t,
                                                           std::string_view);
template std::array<std::uint64_t, 2> siphash<2, 4, true>(std::uint64_t, std::uint64_t,
                                                          std::string_view);
template std::array<std::uint64_t, 2> siphash<2, 4, false>(std::uint64_t, std::uint64_t,
                                                           std::string_view);

}  // namespace vordan::context
