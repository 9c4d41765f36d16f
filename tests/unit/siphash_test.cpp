#include "context/siphash.h"

#include <gtest/gtest.h>

#include <string>

namespace vordan::context {
namespace {

constexpr std::uint64_t kK0 = 0x0706050403020100ULL;  // key bytes 00..0f, as in the paper
constexpr std::uint64_t kK1 = 0x0f0e0d0c0b0a0908ULL;

std::string counting_bytes(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(i);
  return s;
}

// The reference vectors of SipHash-2-4 check the rounds, the tail and the 128-bit finalisation.
TEST(SipHash, ReferenceVectorsOfSipHash24) {
  EXPECT_EQ((siphash<2, 4, false>(kK0, kK1, "")[0]), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ((siphash<2, 4, false>(kK0, kK1, counting_bytes(15))[0]), 0xa129ca6149be45e5ULL);
  const auto wide = siphash<2, 4, true>(kK0, kK1, "");
  EXPECT_EQ(wide[0], 0xe6a825ba047f81a3ULL);
  EXPECT_EQ(wide[1], 0x930255c71472f66dULL);
}

// SipHash-1-3 with a zero key, as an independent implementation (CPython's bytes hash with
// PYTHONHASHSEED=0) computes it, over a block, a tail and both.
TEST(SipHash, SipHash13MatchesAnIndependentImplementation) {
  const struct {
    const char* data;
    std::uint64_t hash;
  } cases[] = {
      {"a", 0x407448d2b89b1813ULL},
      {"/index.html", 0x400c586a6e2df20aULL},
      {"/assets/img/lo32 (1).jpg", 0x0864fa1a9dc8d776ULL},
      {"0123456789abcdef", 0x1d42b30f7e060c24ULL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((siphash<1, 3, false>(0, 0, c.data)[0]), c.hash) << c.data;
  }
}

TEST(SipHash, Wide13IsKeyedWithBothWords) {
  const SipHash128 a = siphash13_128(0, 1, "/index.html");
  const SipHash128 b = siphash13_128(0, 2, "/index.html");
  const SipHash128 c = siphash13_128(1, 1, "/index.html");
  EXPECT_NE(a.h1, b.h1);
  EXPECT_NE(a.h1, c.h1);
  EXPECT_NE(a.h1, a.h2);
  const auto words = siphash<1, 3, true>(0, 1, "/index.html");
  EXPECT_EQ(a.h1, words[0]);
  EXPECT_EQ(a.h2, words[1]);
}

}  // namespace
}  // namespace vordan::context
