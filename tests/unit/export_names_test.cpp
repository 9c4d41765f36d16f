/*
 * Table tests for export file names. sanitize_export_file_name trims white space, turns each
 * forbidden or control character into one '_', drops trailing dots and spaces, and falls back to
 * "export.xlsx" when nothing is left. export_candidate builds a numbered path in a folder when a
 * name is taken, and fnv1a_64 is pinned to fixed hash values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/export_files.h"
#include "commands/terminal_identity.h"

namespace vordan::commands {
namespace {

TEST(ExportNames, Cleaning) {
  struct Case {
    std::string requested;
    std::string cleaned;
  };
  const std::vector<Case> cases = {
      {" \t rapport.xlsx\t \n", "rapport.xlsx"},
      {"a/b:c?.xlsx", "a_b_c_.xlsx"},
      {"in\tner.txt", "in_ner.txt"},
      {"q\"*<>\\|.txt", "q______.txt"},
      {"notes...", "notes"},
      {"report . .", "report"},
      {"...", "export.xlsx"},
      {"", "export.xlsx"},
      {" \u3000 ", "export.xlsx"},
      {"trailing\x01", "trailing_"},
      {"c1\xC2\x85x", "c1_x"},  // U+0085 is a control character
      {"\xC3\x89l\xC3\xA8ve [2024] - r\xC3\xA9sum\xC3\xA9.pdf",
       "\xC3\x89l\xC3\xA8ve [2024] - r\xC3\xA9sum\xC3\xA9.pdf"},
      {"..", "export.xlsx"},
      {"CON", "CON"},
  };
  for (const Case& c : cases) {
    // Each replaced character becomes exactly one underscore, so "a/b:c?.xlsx" with three replaced
    // characters gives "a_b_c_.xlsx". A device-like name such as "CON" passes through unchanged.
    EXPECT_EQ(sanitize_export_file_name(c.requested), c.cleaned) << c.requested;
  }
}

TEST(ExportNames, Candidates) {
  // Counter 0 gives the plain name. Counter n goes before the last extension, so "archive.tar.gz"
  // becomes "archive.tar (2).gz". A leading-dot name such as ".xlsx" has no extension and gets the
  // counter at its end, and a trailing '/' on the folder is not doubled.
  EXPECT_EQ(export_candidate("/d", "rapport.xlsx", 0), "/d/rapport.xlsx");
  EXPECT_EQ(export_candidate("/d", "rapport.xlsx", 1), "/d/rapport (1).xlsx");
  EXPECT_EQ(export_candidate("/d", "rapport.xlsx", 999), "/d/rapport (999).xlsx");
  EXPECT_EQ(export_candidate("/d", "archive.tar.gz", 2), "/d/archive.tar (2).gz");
  EXPECT_EQ(export_candidate("/d", ".xlsx", 1), "/d/.xlsx (1)");
  EXPECT_EQ(export_candidate("/d/", "notes", 3), "/d/notes (3)");
  EXPECT_EQ(export_candidate("/d", "..", 1), "/d/export (1)");
  // Past 999 the " (n)" form gives way to "r-" plus a suffix before ".csv". Only that prefix and
  // the extension are checked.
  const std::string fallback = export_candidate("/d", "r.csv", 1000);
  EXPECT_TRUE(fallback.starts_with("/d/r-") && fallback.ends_with(".csv")) << fallback;
}

TEST(Fnv1a64, KnownValues) {
  // The empty input returns the algorithm's offset basis unchanged, since no byte is mixed in. The
  // last case shows that bytes are hashed as given, including a high byte and an embedded NUL.
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ULL);
  EXPECT_EQ(fnv1a_64(std::string("\xff\x00", 2)), 0x0a99a607b6f60beaULL);  // a high byte, and a NUL
}

}  // namespace
}  // namespace vordan::commands
