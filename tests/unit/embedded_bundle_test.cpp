// The bundle linked into the program (generated from VORDAN_WEB_CLIENT_DIR at build time)
// answers every file of that folder with its exact content.
#include <gtest/gtest.h>

#include "bundle_builder.h"
#include "context/web_client_bundle.h"
#include "web_client_folder.h"

namespace vordan::context {
namespace {

TEST(EmbeddedBundle, AnswersEveryFileOfTheClientFolder) {
  auto files = bundle_gen::read_web_client_folder(VORDAN_WEB_CLIENT_DIR);
  ASSERT_TRUE(files) << files.error().message;
  const WebClientBundle bundle = generated_web_client_bundle();
  ASSERT_EQ(iter_assets(bundle).size(), files->size());
  std::size_t scripts = 0, pages = 0;
  for (const auto& file : *files) {
    const auto content = get_asset(bundle, file.path);
    ASSERT_TRUE(content) << file.path;
    EXPECT_EQ(std::string(content->begin(), content->end()), file.content) << file.path;
    if (file.path.ends_with(".js")) {
      EXPECT_EQ(bundle.scriptDigests[scripts++].source, bundle_gen::sha256_source(file.content));
    }
    if (file.path.ends_with(".html")) {
      ++pages;
      EXPECT_TRUE(find_asset_index(bundle.pageDigests, file.path)) << file.path;
    }
  }
  EXPECT_EQ(bundle.scriptDigests.size(), scripts);
  EXPECT_EQ(bundle.pageDigests.entries.size(), pages);
  EXPECT_EQ(page_csp_hashes(bundle, "/index.html").size(), scripts);
}

}  // namespace
}  // namespace vordan::context
