/*
 * Checks parse_url: parameterised cases compare scheme, host, port and path after normalisation, a
 * list of bad inputs must fail, and a query and fragment must come back without their markers.
 */
#include "context/url.h"

#include <gtest/gtest.h>

namespace vordan::context {
namespace {

// One parse case; label becomes the name of the test instance.
struct UrlCase {
  const char* label;
  const char* input;
  const char* scheme;
  const char* host;
  // Expected to be nullopt when the URL gives no port or gives the scheme's default port.
  std::optional<uint16_t> port;
  const char* path;
};

class UrlParse : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, Parts) {
  const UrlCase& c = GetParam();
  auto url = parse_url(c.input);
  ASSERT_TRUE(url.has_value()) << url.error().message;
  EXPECT_EQ(url->scheme, c.scheme);
  EXPECT_EQ(url->host, c.host);
  EXPECT_EQ(url->port, c.port);
  EXPECT_EQ(url->path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParse,
    ::testing::Values(
        UrlCase{"development_address", "http://127.0.0.1:8101/", "http", "127.0.0.1", 8101, "/"},
        UrlCase{"case_and_blanks", "  HTTP://LocalHost:8101  ", "http", "localhost", 8101, "/"},
        UrlCase{"default_port_dropped", "https://example.org:443/a", "https", "example.org",
                std::nullopt, "/a"},
        UrlCase{"dot_segments", "http://h/a/./b/../c", "http", "h", std::nullopt, "/a/c"},
        UrlCase{"ipv4_number_forms", "http://0x7f.1/", "http", "127.0.0.1", std::nullopt, "/"},
        UrlCase{"backslashes", "http:\\\\h\\x", "http", "h", std::nullopt, "/x"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(UrlParse, Errors) {
  for (const char* bad : {"", "127.0.0.1:8101", "http://", "http://h:99999/", "http://h:8x/",
                          "http://256.0.0.1/", "mailto:x@y"}) {
    EXPECT_FALSE(parse_url(bad).has_value()) << bad;
  }
}

TEST(UrlParse, QueryAndFragment) {
  auto url = parse_url("http://h/p?q=1#f");
  ASSERT_TRUE(url.has_value());
  // The query and fragment must come back without their '?' and '#'.
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "f");
}

}  // namespace
}  // namespace vordan::context
