// What the generator takes from a web client folder: which files, which of them are scripts and
// pages, and the digests of each page's own inline scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bundle_builder.h"
#include "context/web_client_bundle.h"
#include "inline_scripts.h"
#include "process/scratch_folder.h"
#include "web_client_folder.h"

namespace vordan::bundle_gen {
namespace {

using Texts = std::vector<std::string>;

// Inline script bodies come back in document order. A script with an attribute named exactly src,
// in any case, is left out, but one with only data-src is kept. Tag names match in any case but
// must be exactly script, and a quoted '>' does not end the start tag. Scripts inside comments are
// skipped and line ends become \n. A body left open runs to the end of the text, while a start tag
// left open yields nothing.
TEST(InlineScripts, TheTextsTheEngineHashes) {
  const struct {
    const char* label;
    const char* html;
    Texts scripts;
  } cases[] = {
      {"plain", "<p><script>a()</script></p>", {"a()"}},
      {"empty", "<script></script>", {""}},
      {"with src", "<script src=\"x.js\"></script><script defer src=y.js></script>", {}},
      {"src in capitals, on its own line", "<script\nSRC='x.js'></script>", {}},
      {"another attribute ending in src", "<script data-src=\"x.js\">b</script>", {"b"}},
      {"tag names in capitals", "<SCRIPT type=\"module\">c</Script >", {"c"}},
      {"'>' inside a quoted value", "<script data-x=\"a>b\" nonce='n>'>d</script>", {"d"}},
      {"nonce placeholder", "<script nonce=\"__MARLO_SCRIPT_NONCE__\">e</script>", {"e"}},
      {"not a script tag", "<scripts>f</scripts><noscript>g</noscript>", {}},
      {"end tag look-alike", "<script>\"</scripts>\";h</script>", {"\"</scripts>\";h"}},
      {"in a comment", "<!-- <script>no</script> --><script>yes</script>", {"yes"}},
      {"line breaks", "<script>a\r\nb\rc\n</script>", {"a\nb\nc\n"}},
      {"left open", "<script>tail", {"tail"}},
      {"tag never closed", "<script src", {}},
      {"in order", "<script>1</script><script src=a></script><script>2</script>", {"1", "2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(inline_scripts(c.html), c.scripts) << c.label;
}

// The example digest of the security-policy recommendation for this very script.
TEST(BundleBuilder, EachPageGetsTheDigestsOfItsOwnInlineScripts) {
  const std::vector<SourceFile> files = {
      {"/a.html", "<script>alert('Hello, world.');</script>"},
      {"/b.html", "<script src=\"s.js\"></script>"},
      {"/s.js", "x"},
  };
  auto built = build_bundle(files, {.quality = 1});
  ASSERT_TRUE(built) << built.error().message;
  InMemoryBundle view(*built);
  // Collects the digest sources page_csp_hashes gives for a path and checks that each one is of
  // kind 0.
  const auto page = [&](const char* path) {
    Texts sources;
    for (const auto& digest : context::page_csp_hashes(view.bundle(), path)) {
      EXPECT_EQ(digest.kind, 0) << path;
      sources.emplace_back(digest.source);
    }
    return sources;
  };
  // The digest of the only script file, s.js, comes first for every path, whether it is a page or
  // not. /a.html then adds the digest of its own inline script.
  const std::string global = sha256_source("x");
  EXPECT_EQ(page("/a.html"),
            (Texts{global, "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='"}));
  EXPECT_EQ(page("/b.html"), Texts{global});
  EXPECT_EQ(page("/s.js"), Texts{global});
}

// .js and .mjs count as scripts in any letter case, while .jsx, .json and a name without a dot do
// not. Only .html counts as a page, so /q.htm contributes no digests.
TEST(BundleBuilder, ExtensionsCountWithoutLetterCase) {
  const std::vector<SourceFile> files = {
      {"/A.JS", "1"},
      {"/b.Js", "2"},
      {"/c.mjs", "3"},
      {"/d.jsx", "4"},
      {"/e.json", "5"},
      {"/js", "6"},
      {"/P.HTML", "<script>7</script>"},
      {"/q.htm", "<script>8</script>"},
  };
  auto built = build_bundle(files, {.quality = 1});
  ASSERT_TRUE(built) << built.error().message;
  EXPECT_EQ(built->scriptDigests,
            (Texts{sha256_source("1"), sha256_source("2"), sha256_source("3")}));
  EXPECT_EQ(built->pages, Texts{"/P.HTML"});
  // One list of inline digests per page, in the same order as pages.
  EXPECT_EQ(built->pageScriptDigests, std::vector<Texts>{{sha256_source("7")}});
}

// Any file or folder named .git, .svn or .hg is skipped at any depth, along with its contents,
// while names that merely contain those words are kept. Paths come back with a leading slash, in
// byte order.
TEST(WebClientFolder, SkipsVersionControlAndKeepsEveryOtherName) {
  testing::ScratchFolder scratch;
  const std::filesystem::path root = scratch.path();
  for (const char* path :
       {".git/HEAD", ".git/objects/ab/cd", ".svn/entries", ".hg/store/data", "sub/.hg/dirstate",
        "sub/.git", "index.html", "a;b.js", "c;/d.css", ".gitignore", "x.git/y", "sub/.svnkeep"}) {
    std::filesystem::create_directories((root / path).parent_path());
    // Each file's content is its own relative path, so the content check below ties every read
    // file to the name it was written under.
    testing::write_all((root / path).string(), path);
  }
  auto files = read_web_client_folder(root);
  ASSERT_TRUE(files) << files.error().message;
  Texts paths;
  for (const auto& file : *files) {
    paths.push_back(file.path);
    EXPECT_EQ(file.content, file.path.substr(1));
  }
  EXPECT_EQ(paths, (Texts{"/.gitignore", "/a;b.js", "/c;/d.css", "/index.html", "/sub/.svnkeep",
                          "/x.git/y"}));
}

}  // namespace
}  // namespace vordan::bundle_gen
