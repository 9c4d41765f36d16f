/*
 * Parses semantic version text by peeling parts off from the right: build metadata after the first
 * "+", then pre-release after the first "-" of what is left, then exactly three dot-separated
 * numbers. Each step fails with a message naming what was wrong, and the first failure is passed
 * up unchanged.
 */
#include "context/semver.h"

#include <charconv>

namespace vordan::context {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

platform::Result<uint64_t> parse_number(std::string_view s, std::string_view what) {
  // all_digits rejects signs and empty text, as in "1..2", where the minor part is empty.
  if (!all_digits(s)) return platform::fail("invalid " + std::string(what) + " version number");
  // "0" passes, while "01" fails.
  if (s.size() > 1 && s[0] == '0') {
    return platform::fail(std::string(what) + " version number has a leading zero");
  }
  uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars reports out-of-range numbers such as 18446744073709551616, one past the uint64_t
  // maximum.
  if (ec != std::errc() || ptr != s.data() + s.size()) {
    return platform::fail(std::string(what) + " version number is too large");
  }
  return value;
}

platform::Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool pre_release) {
  std::vector<std::string> ids;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == s.npos ? s.npos : dot - start);
    // Catches "a..b", a trailing dot, and an empty part after "-" or "+", as in "1.2.3-".
    if (id.empty()) return platform::fail("empty version identifier");
    for (char c : id) {
      if (!is_identifier_char(c)) return platform::fail("invalid character in version identifier");
    }
    // Only numeric pre-release identifiers are checked: "01" fails there, while "0a" and a build
    // identifier "01" pass.
    if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') {
      return platform::fail("pre-release identifier has a leading zero");
    }
    ids.emplace_back(id);
    if (dot == s.npos) break;
    start = dot + 1;
  }
  return ids;
}

}  // namespace

platform::Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  // The "+" is split first because build identifiers may contain "-": "1.0.0+build-5" gives build
  // {"build-5"} and no pre-release.
  if (size_t plus = text.find('+'); plus != text.npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return std::unexpected(build.error());
    v.build_metadata = std::move(*build);
    text = text.substr(0, plus);
  }
  // The first "-" starts the pre-release, so later hyphens stay in it: "1.2.3-alpha-1" gives the
  // identifier "alpha-1".
  if (size_t minus = text.find('-'); minus != text.npos) {
    auto pre = parse_identifiers(text.substr(minus + 1), true);
    if (!pre) return std::unexpected(pre.error());
    v.pre_release = std::move(*pre);
    text = text.substr(0, minus);
  }
  size_t dot1 = text.find('.');
  size_t dot2 = dot1 == text.npos ? text.npos : text.find('.', dot1 + 1);
  if (dot2 == text.npos || text.find('.', dot2 + 1) != text.npos) {
    return platform::fail("a version needs major, minor and patch numbers");
  }
  auto major = parse_number(text.substr(0, dot1), "major");
  if (!major) return std::unexpected(major.error());
  auto minor = parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = parse_number(text.substr(dot2 + 1), "patch");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

}  // namespace vordan::context
