// The web client shipped in web/: the pages the windows name, and what the production policy
// demands of them (no inline script, the compatibility page's style nonce, no broken link).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "context/security_policies.h"
#include "web_client_folder.h"

namespace vordan::bundle_gen {
namespace {

class ShippedWebClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reads the repository's web folder below the configured source directory; a read failure
    // stops the test and prints its message.
    auto files = read_web_client_folder(std::filesystem::path(VORDAN_SOURCE_DIR) / "web");
    ASSERT_TRUE(files) << files.error().message;
    // Keys each file by its path as read, such as "/index.html", and moves the content out of the
    // read result.
    for (auto& file : *files) files_[file.path] = std::move(file.content);
  }
  bool has(const std::string& path) const { return files_.count(path) != 0; }
  std::map<std::string, std::string> files_;
};

// The opening tags `<name ...>` of a page (the pages are ours and simple: no ">" in attributes).
std::vector<std::string> tags(const std::string& html, const std::string& name) {
  std::vector<std::string> found;
  for (std::size_t at = html.find("<" + name); at != std::string::npos;
       at = html.find("<" + name, at + 1)) {
    // Keeps only matches followed by a space or '>', so a search for "style" skips "<styles" and
    // the like.
    const char next = html[at + 1 + name.size()];
    if (next != ' ' && next != '>') continue;
    // The tag runs up to the first '>' after its start; for example, `<script src="a.js">` comes
    // back whole.
    found.push_back(html.substr(at, html.find('>', at) - at + 1));
  }
  return found;
}

// The values of every ` attribute="..."` of a page.
std::vector<std::string> attribute_values(const std::string& html, const std::string& attribute) {
  std::vector<std::string> values;
  // The leading space and opening quote make the match exact: " src=\"" matches `<img src="x">`
  // but not `data-src="x"`.
  const std::string key = " " + attribute + "=\"";
  for (std::size_t at = html.find(key); at != std::string::npos; at = html.find(key, at + 1)) {
    const std::size_t start = at + key.size();
    // The value runs up to the next double quote.
    values.push_back(html.substr(start, html.find('"', start) - start));
  }
  return values;
}

// An inline event handler attribute: ` on` + letters + `=`.
bool has_event_handler(const std::string& html) {
  for (std::size_t at = html.find(" on"); at != std::string::npos; at = html.find(" on", at + 1)) {
    std::size_t end = at + 3;
    while (end < html.size() && html[end] >= 'a' && html[end] <= 'z') ++end;
    // At least one lowercase letter must sit between " on" and '=': " onclick=" counts, while "
    // on=" and " one two" do not.
    if (end > at + 3 && end < html.size() && html[end] == '=') return true;
  }
  return false;
}

TEST_F(ShippedWebClient, HoldsThePagesTheRuntimeNames) {
  for (const char* path :
       {"/index.html", "/assets/electron-splash.html", "/assets/electron-splash.css",
        "/compat/webview-trop-ancienne.html", "/assets/legal/vordan-cluf.html",
        "/assets/legal/vordan-cluf.rtf", "/assets/legal/vordan-cluf.txt", "/assets/icon/icon.ico",
        "/assets/icon/favicon.ico", "/assets/img/lo32.png"}) {
    EXPECT_TRUE(has(path)) << path;
  }
  // The start page must declare its language and carry this exact title.
  EXPECT_NE(files_["/index.html"].find("<html lang=\"fr\""), std::string::npos);
  EXPECT_NE(files_["/index.html"].find("<title>VORDAN - 4417</title>"), std::string::npos);
}

TEST_F(ShippedWebClient, CompatibilityPageHasOneNoncedStyle) {
  // The compatibility page must have exactly one style tag, and that tag carries exactly this
  // nonce attribute.
  EXPECT_EQ(tags(files_["/compat/webview-trop-ancienne.html"], "style"),
            std::vector<std::string>{"<style nonce=\"__MARLO_STYLE_NONCE__\">"});
}

TEST_F(ShippedWebClient, PagesHaveNoInlineScript) {
  for (const auto& [path, content] : files_) {
    if (!path.ends_with(".html")) continue;
    for (const auto& tag : tags(content, "script")) {
      // Every script tag must load a file through src; a tag without it would hold inline code.
      EXPECT_NE(tag.find(" src=\""), std::string::npos) << path << ": " << tag;
    }
    EXPECT_FALSE(has_event_handler(content)) << path;
    // Handler attributes and javascript: URLs would also run inline code.
    EXPECT_EQ(content.find("javascript:"), std::string::npos) << path;
  }
  for (const auto& [path, content] : files_) {
    if (path.ends_with(".js")) {
      // Every script file must live under /assets/js/.
      EXPECT_TRUE(path.starts_with("/assets/js/")) << path;
    }
  }
}

TEST_F(ShippedWebClient, LocalReferencesResolveInTheBundle) {
  for (const auto& [path, content] : files_) {
    if (!path.ends_with(".html")) continue;
    // Relative references resolve against the page's own folder.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    for (const char* attribute : {"src", "href"}) {
      for (const auto& target : attribute_values(content, attribute)) {
        // Remote https and data: references are not files of the bundle.
        if (target.starts_with("https://") || target.starts_with("data:")) continue;
        // For example, "../assets/a.css" on "/compat/x.html" gives "/compat/../assets/a.css",
        // which normalises to "/assets/a.css"; a value starting with "/" replaces the folder.
        const std::string resolved = (folder / target).lexically_normal().generic_string();
        EXPECT_TRUE(has(resolved)) << path << " refers to " << target;
      }
    }
  }
}

// The policy admits one web-font service; the start page must load its fonts from that one.
TEST_F(ShippedWebClient, StartPageUsesThePolicysWebFontService) {
  const std::string& script = files_["/assets/js/start-page.js"];
  // The policy's origin must appear in quotes followed by a path; files_[] yields an empty text if
  // the script is absent, so the search then fails.
  EXPECT_NE(script.find("\"" + std::string(context::webfont_style_origin()) + "/"),
            std::string::npos);
}

}  // namespace
}  // namespace vordan::bundle_gen
