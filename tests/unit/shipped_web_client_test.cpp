// The web client shipped in web/: the pages the windows name, and what the production policy
// demands of them (no inline script, the compatibility page's style nonce, no broken link).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "context/security_policies.h"
#include "web_client_folder.h"

namespace vordan::bundle_gen {
namespace {

class ShippedWebClient : public ::testing::Test {
 protected:
  void SetUp() override {
    auto files = read_web_client_folder(std::filesystem::path(VORDAN_SOURCE_DIR) / "web");
    ASSERT_TRUE(files) << files.error().message;
    for (auto& file : *files) files_[file.path] = std::move(file.content);
  }
  bool has(const std::string& path) const { return files_.count(path) != 0; }
  std::map<std::string, std::string> files_;
};

TEST_F(ShippedWebClient, HoldsThePagesTheRuntimeNames) {
  for (const char* path :
       {"/index.html", "/assets/electron-splash.html", "/assets/electron-splash.css",
        "/compat/webview-trop-ancienne.html", "/assets/legal/vordan-cluf.html",
        "/assets/legal/vordan-cluf.rtf", "/assets/legal/vordan-cluf.txt", "/assets/icon/icon.ico",
        "/assets/icon/favicon.ico", "/assets/img/lo32.png"}) {
    EXPECT_TRUE(has(path)) << path;
  }
  EXPECT_NE(files_["/index.html"].find("<html lang=\"fr\""), std::string::npos);
  EXPECT_NE(files_["/index.html"].find("<title>VORDAN - 4417</title>"), std::string::npos);
}

TEST_F(ShippedWebClient, CompatibilityPageHasOneNoncedStyle) {
  const std::string& page = files_["/compat/webview-trop-ancienne.html"];
  const std::regex style("<style[^>]*>");
  const auto count =
      std::distance(std::sregex_iterator(page.begin(), page.end(), style), std::sregex_iterator());
  EXPECT_EQ(count, 1);
  EXPECT_NE(page.find("<style nonce=\"__MARLO_STYLE_NONCE__\">"), std::string::npos);
}

TEST_F(ShippedWebClient, PagesHaveNoInlineScript) {
  const std::regex script_tag("<script\\b[^>]*>", std::regex::icase);
  const std::regex handler("\\son[a-z]+\\s*=", std::regex::icase);
  for (const auto& [path, content] : files_) {
    if (!path.ends_with(".html")) continue;
    for (std::sregex_iterator it(content.begin(), content.end(), script_tag), end; it != end;
         ++it) {
      EXPECT_NE(it->str().find(" src="), std::string::npos) << path << ": " << it->str();
    }
    EXPECT_FALSE(std::regex_search(content, handler)) << path;
    EXPECT_EQ(content.find("javascript:"), std::string::npos) << path;
  }
  for (const auto& [path, content] : files_) {
    if (path.ends_with(".js")) {
      EXPECT_TRUE(path.starts_with("/assets/js/")) << path;
    }
  }
}

TEST_F(ShippedWebClient, LocalReferencesResolveInTheBundle) {
  const std::regex reference("\\s(?:src|href)=\"([^\"]*)\"");
  for (const auto& [path, content] : files_) {
    if (!path.ends_with(".html")) continue;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    for (std::sregex_iterator it(content.begin(), content.end(), reference), end; it != end; ++it) {
      const std::string target = (*it)[1];
      if (target.starts_with("https://") || target.starts_with("data:")) continue;
      const std::string resolved = (folder / target).lexically_normal().generic_string();
      EXPECT_TRUE(has(resolved)) << path << " refers to " << target;
    }
  }
}

// The policy admits one web-font service; the start page must load its fonts from that one.
TEST_F(ShippedWebClient, StartPageUsesThePolicysWebFontService) {
  const std::string& script = files_["/assets/js/start-page.js"];
  EXPECT_NE(script.find("\"" + std::string(context::webfont_style_origin()) + "/"),
            std::string::npos);
}

}  // namespace
}  // namespace vordan::bundle_gen
