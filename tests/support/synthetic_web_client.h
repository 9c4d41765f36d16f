// A deterministic web client shaped like the real one: 389 files, 290 of them scripts, with the
// real client's names and kinds. For tests (small) and benchmarks (full size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bundle_builder.h"

namespace vordan::testing {

struct SyntheticClientSize {
  std::size_t mainScriptBytes = 60'000;  // "/main-4WPC7HCT.js", the largest script
  std::size_t scriptBytes = 150'000;     // the other 289 scripts together
  std::size_t imageBytes = 20'000;       // all images and slides together
};

// The files, sorted by path. Scripts are minified-JavaScript-like text, images random bytes; the
// three images "/assets/img/1384.jpg", "4171.jpg" and "8181.jpg" are identical.
std::vector<bundle_gen::SourceFile> synthetic_web_client(const SyntheticClientSize& size);

// `bytes` of text that reads like minified JavaScript, the same for the same `seed`.
std::string minified_script_text(std::size_t bytes, std::uint64_t seed);

}  // namespace vordan::testing
