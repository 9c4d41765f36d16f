// Semantic versions (major.minor.patch, pre-release and build identifiers).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace vordan::context {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre_release;     // dot-separated identifiers after "-"
  std::vector<std::string> build_metadata;  // dot-separated identifiers after "+"

  bool operator==(const SemanticVersion&) const = default;
};

// Parses by the rules of Semantic Versioning 2.0.0: numbers without leading zeros, identifiers of
// [0-9A-Za-z-], numeric pre-release identifiers without leading zeros.
platform::Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace vordan::context
