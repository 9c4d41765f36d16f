/*
 * Table tests for path helpers that work on text with '/' separators: joining a folder and a
 * component, taking the parent folder, comparing paths by component, splitting a file name into
 * stem and extension, and anchoring relative paths to an absolute folder.
 */
#include <gtest/gtest.h>

#include "platform/os/paths.h"

namespace vordan::platform::os {
namespace {

TEST(JoinPath, AddsOneSeparatorOnlyWhenNeeded) {
  struct Case {
    const char* folder;
    const char* component;
    const char* joined;
  } cases[] = {
      {"/tmp", "Vordan-4417", "/tmp/Vordan-4417"},
      {"", "Vordan-4417", "Vordan-4417"},  // an empty APPDATA gives a relative folder
      {"a/", "b", "a/b"},
      {"/", "etc", "/etc"},
      {"a b", "c d.txt", "a b/c d.txt"},
  };
  // A separator is added only when the folder is non-empty and does not already end in '/', so
  // "a/" + "b" gives "a/b" and "" + x gives x.
  for (const Case& c : cases) EXPECT_EQ(join_path(c.folder, c.component), c.joined) << c.folder;
}

TEST(ParentFolder, GivesTheFolderHoldingTheFile) {
  struct Case {
    const char* path;
    std::optional<std::string> parent;
  } cases[] = {
      {"/opt/app/sidecar/local-api/server.js", "/opt/app/sidecar/local-api"},
      {"/server.js", "/"},
      {"/a/b/", "/a"},
      {"/a//b", "/a"},
      {"a/b", "a"},
      {"server.js", "."},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  // Trailing and doubled slashes are ignored before the last component is cut, so "/a/b/" and
  // "/a//b" both give "/a". A bare name's parent is ".". "/" and "" have no parent.
  for (const Case& c : cases) EXPECT_EQ(parent_folder(c.path), c.parent) << c.path;
}

TEST(PathsEqual, ComparesComponentsWithCaseCounting) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"/r/local-api/node", "/r/local-api/node", true},
      {"/r//local-api/./node", "/r/local-api/node", true},
      {"/r/local-api/", "/r/local-api", true},
      {"/r/Local-Api/node", "/r/local-api/node", false},
      {"/r/node", "r/node", false},
      {"./node", "node", false},
      {"/r/a/../node", "/r/node", false},  // lexical: ".." is a component of its own
  };
  // Empty components, inner "." components and a trailing slash do not count, but letter case
  // does. A relative path never equals an absolute one, and a leading "./" still makes "./node"
  // differ from "node".
  for (const Case& c : cases) EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(FileNameSplit, ExtensionIsAfterTheLastDotUnlessThatDotLeads) {
  struct Case {
    const char* path;
    std::optional<std::string> stem;
    std::optional<std::string> extension;
  } cases[] = {
      {"rapport.xlsx", "rapport", "xlsx"},
      {"archive.tar.gz", "archive.tar", "gz"},
      {".xlsx", ".xlsx", std::nullopt},
      {"notes", "notes", std::nullopt},
      {"..x", ".", "x"},
      {"/downloads/rapport.xlsx", "rapport", "xlsx"},
      {"", std::nullopt, std::nullopt},
      {"..", std::nullopt, std::nullopt},
  };
  // The folder part is removed first, then the name is split at its last dot unless that dot
  // leads. So "..x" gives stem "." and extension "x", while "" and ".." give neither.
  for (const Case& c : cases) {
    EXPECT_EQ(file_base_name(c.path), c.stem) << c.path;
    EXPECT_EQ(file_extension(c.path), c.extension) << c.path;
  }
}

TEST(AbsolutePath, LeavesAbsolutePathsAndAnchorsRelativeOnes) {
  EXPECT_EQ(absolute_path("/x/y"), "/x/y");
  // A relative path is joined to some absolute folder, which is not named here. "./Downloads" and
  // "Downloads" must anchor to the same result.
  const std::string anchored = absolute_path("Downloads/a.txt");
  ASSERT_FALSE(anchored.empty());
  EXPECT_EQ(anchored.front(), '/');
  EXPECT_TRUE(anchored.ends_with("/Downloads/a.txt")) << anchored;
  EXPECT_EQ(absolute_path("./Downloads"), absolute_path("Downloads"));
}

}  // namespace
}  // namespace vordan::platform::os
