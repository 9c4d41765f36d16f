// The bundle linked into the program (generated from VORDAN_WEB_CLIENT_DIR at build time)
// answers every file of that folder with its exact content.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "bundle_builder.h"
#include "context/web_client_bundle.h"
#include "inline_scripts.h"
#include "platform/app/asset_protocol.h"
#include "web_client_folder.h"

namespace vordan::context {
namespace {

// Reads the client folder with the same reader the build uses and checks the compiled-in bundle
// against it file by file. The size check comes first, so that lookups by path cannot hide extra
// assets in the bundle.
TEST(EmbeddedBundle, AnswersEveryFileOfTheClientFolder) {
  auto files = bundle_gen::read_web_client_folder(VORDAN_WEB_CLIENT_DIR);
  ASSERT_TRUE(files) << files.error().message;
  const WebClientBundle bundle = generated_web_client_bundle();
  ASSERT_EQ(iter_assets(bundle).size(), files->size());
  // scripts walks scriptDigests in the order the files are read, so the test relies on script
  // digests being stored in the folder reader's order.
  std::size_t scripts = 0, pages = 0;
  for (const auto& file : *files) {
    const auto content = get_asset(bundle, file.path);
    ASSERT_TRUE(content) << file.path;
    EXPECT_EQ(std::string(content->begin(), content->end()), file.content) << file.path;
    if (platform::mime_type_for_path(file.path) == "text/javascript") {
      EXPECT_EQ(bundle.scriptDigests[scripts++].source, bundle_gen::sha256_source(file.content));
    }
    if (platform::is_page_path(file.path)) {
      ++pages;
      // Each page must have its own digest entry. Its digests must all be kind 0 and must equal,
      // in order, the SHA-256 sources of the inline scripts taken from the page text.
      const auto index = find_asset_index(bundle.pageDigests, file.path);
      ASSERT_TRUE(index) << file.path;
      std::vector<std::string> own;
      for (const auto& digest : bundle.pageDigests.entries[*index].digests) {
        EXPECT_EQ(digest.kind, 0) << file.path;
        own.emplace_back(digest.source);
      }
      std::vector<std::string> expected;
      for (const auto& script : bundle_gen::inline_scripts(file.content)) {
        expected.push_back(bundle_gen::sha256_source(script));
      }
      EXPECT_EQ(own, expected) << file.path;
    }
  }
  // These final counts prove that scriptDigests and pageDigests hold nothing beyond the files
  // walked above.
  EXPECT_EQ(bundle.scriptDigests.size(), scripts);
  EXPECT_EQ(bundle.pageDigests.entries.size(), pages);
}

// The shipped client has no inline script: every page gets the global digests and no more.
TEST(EmbeddedBundle, ShippedPagesHaveNoDigestsOfTheirOwn) {
  // The comparison is by exact string, so a differently spelled path to the same folder also
  // skips.
  if (std::string_view(VORDAN_WEB_CLIENT_DIR) != VORDAN_SOURCE_DIR "/web") {
    GTEST_SKIP() << "built from another web client";
  }
  const WebClientBundle bundle = generated_web_client_bundle();
  // The shipped client is expected to hold exactly four pages.
  ASSERT_EQ(bundle.pageDigests.entries.size(), 4u);
  for (const auto& page : bundle.pageDigests.entries) {
    EXPECT_TRUE(page.digests.empty()) << page.path;
    // The CSP hash list of a page is just the global script digests, since the page adds none of
    // its own.
    EXPECT_EQ(page_csp_hashes(bundle, page.path).size(), bundle.scriptDigests.size());
  }
}

}  // namespace
}  // namespace vordan::context
