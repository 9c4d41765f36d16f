/*
 * Checks parse_semantic_version: a plain version gives its three numbers with empty lists, the
 * pre-release and build parts are split on dots, and each malformed text gives no value.
 */
#include "context/semver.h"

#include <gtest/gtest.h>

namespace vordan::context {
namespace {

TEST(SemanticVersion, PlainVersion) {
  auto v = parse_semantic_version("1.2.6");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, (SemanticVersion{1, 2, 6, {}, {}}));
}

TEST(SemanticVersion, PreReleaseAndBuild) {
  // The first '-' starts the pre-release and the '+' ends it, so the later '-' in "5-a" stays
  // inside a build identifier.
  auto v = parse_semantic_version("1.0.0-rc.1+build.5-a");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build_metadata, (std::vector<std::string>{"build", "5-a"}));
}

TEST(SemanticVersion, Errors) {
  // Each text breaks one rule: too few or too many numbers, a leading zero, a non-digit number, an
  // empty or badly formed identifier, or a major number too large to hold.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01",
                          "1.2.3+", "1.2.3-a..b", "1.2.3-a_b", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vordan::context
