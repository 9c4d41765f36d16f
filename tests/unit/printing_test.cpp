/*
 * Tests the print helpers and the URL check. print_title_slug turns an optional title into a slug
 * of bounded length for a file name, and print_file_name appends a hyphen, a millisecond count and
 * ".html". print_script returns a fixed script element. insert_print_script and
 * print_script_position split a document just before its last closing body tag, where that script
 * is spliced in. The last tests check that is_allowed_url accepts only six scheme prefixes and
 * that open_external_url returns a fixed error for other URLs.
 */
#include "commands/printing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "commands/open_links.h"
#include "platform/os/unicode.h"

namespace vordan::commands {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// U+10400, an alphabetic character of four bytes in UTF-8.
const std::string kWideLetter = "\xF0\x90\x90\x80";

// Letters and numbers of any script are kept with their case, and so are underscores and hyphens.
// Each white-space character becomes one hyphen, and other characters and invalid bytes are
// dropped. Hyphens at either end are removed, and an empty result falls back to
// "vordan-impression". The 60-character window is taken from the trimmed title before anything is
// dropped, so 59 dots followed by "ab" leave only "a".
TEST(PrintTitleSlug, FollowsTheCharacterRules) {
  struct Case {
    const char* label;
    std::optional<std::string> title;
    std::string slug;
  } cases[] = {
      {"separator dropped, blanks around it kept", "Bulletin 3e A / 2024", "Bulletin-3e-A--2024"},
      {"hyphens at both ends removed", "--\xC3\x89l\xC3\xA8ve--", "\xC3\x89l\xC3\xA8ve"},
      {"no title", std::nullopt, "vordan-impression"},
      {"blank title", " \t\xC2\xA0 ", "vordan-impression"},
      {"only punctuation", "!?./\\:*", "vordan-impression"},
      {"trimmed before the window", "  Relev\xC3\xA9  ", "Relev\xC3\xA9"},
      {"underscore and hyphen kept, runs not merged", "a__b--c  d", "a__b--c--d"},
      {"tab and no-break space become hyphens",
       "a\tb\xC2\xA0"
       "c",
       "a-b-c"},
      {"numbers of every category", "\xD9\xA3 \xE2\x85\xAB \xC2\xBD",
       "\xD9\xA3-\xE2\x85\xAB-\xC2\xBD"},
      {"other scripts kept, case kept", "Th\xC3\xA8me \xE6\x97\xA5\xE6\x9C\xAC",
       "Th\xC3\xA8me-\xE6\x97\xA5\xE6\x9C\xAC"},
      {"70 letters give the first 60", repeat("a", 60) + repeat("b", 10), repeat("a", 60)},
      {"60 punctuation characters hide the letters behind", repeat("!", 60) + "Bulletin",
       "vordan-impression"},
      {"a dropped character still counts", repeat(".", 59) + "ab", "a"},
      {"a blank at the window's end is removed", repeat("a", 59) + " b", repeat("a", 59)},
      {"parent references and separators", "../../etc/passwd", "etcpasswd"},
      {"dot names", "..", "vordan-impression"},
      {"control characters dropped",
       "a\x01\x1B\x7F"
       "b",
       "ab"},
      {"invalid bytes dropped",
       "a\xFF\xC3"
       "b",
       "ab"},
      {"line breaks are white space", "a\nb", "a-b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(print_title_slug(c.title), c.slug) << c.label;
  }
}

// The slug is also cut so that the complete file name stays within 255 bytes, with the cut on a
// UTF-8 character boundary and any hyphen left at the cut end removed.
TEST(PrintTitleSlug, FitsAFileNameOf255BytesAtACharacterBoundary) {
  struct Case {
    const char* label;
    std::string title;
    std::string slug;
  } cases[] = {
      // 60 x 4 = 240 bytes would make a name of 259 bytes with today's 13-digit milliseconds.
      {"60 four-byte letters", repeat(kWideLetter, 60), repeat(kWideLetter, 57)},
      {"a cut that ends on a hyphen", repeat(kWideLetter, 57) + " " + kWideLetter,
       repeat(kWideLetter, 57)},
      {"two-byte letters fit untouched", repeat("\xC3\xA9", 60), repeat("\xC3\xA9", 60)},
      {"10,000 characters", repeat("ab/", 3334), repeat("ab", 20)},
  };
  for (const Case& c : cases) {
    const std::string slug = print_title_slug(c.title);
    EXPECT_EQ(slug, c.slug) << c.label;
    EXPECT_TRUE(platform::os::is_valid_utf8(slug)) << c.label;
    // The largest 64-bit value has 20 digits, so the name is the slug plus 26 bytes. 57 four-byte
    // letters make 228 + 26 = 254, which fits; a 58th letter would make 258.
    const std::string longest = print_file_name(slug, std::numeric_limits<std::uint64_t>::max());
    EXPECT_LE(longest.size(), 255u) << c.label;
  }
}

// The milliseconds are written in decimal without padding, so zero gives a single "0".
TEST(PrintFileName, IsSlugMillisAndExtension) {
  EXPECT_EQ(print_file_name("vordan-impression", 1718000000123),
            "vordan-impression-1718000000123.html");
  EXPECT_EQ(print_file_name("Bulletin", 0), "Bulletin-0.html");
}

// Fixes the exact shape of the script: 455 bytes, 13 newlines and therefore 14 lines, ASCII only,
// no carriage returns, and one opening script tag. It must also contain each listed call, event
// name and number.
TEST(PrintScript, IsOneScriptElementOf455BytesOn14Lines) {
  const std::string_view script = print_script();
  EXPECT_EQ(script.size(), 455u);
  EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 13);
  EXPECT_TRUE(script.starts_with("<script>\n"));
  EXPECT_TRUE(script.ends_with("\n</script>"));
  // The search starts at 1 so that the opening tag at offset 0 is not counted.
  EXPECT_EQ(script.find("<script", 1), std::string_view::npos);
  EXPECT_EQ(script.find("\r"), std::string_view::npos);
  for (char c : script) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  for (std::string_view part : {"launched", "window.focus()", "window.print()", "\"load\"",
                                "\"afterprint\"", "window.close()", "350", "500"}) {
    EXPECT_NE(script.find(part), std::string_view::npos) << part;
  }
}

// The tag matches regardless of ASCII case but is otherwise exact, so "</body >" is not a match.
// With no match, the script goes at the very end.
TEST(InsertPrintScript, GoesBeforeTheLastClosingBodyTag) {
  struct Case {
    const char* label;
    std::string html;
    std::string before;  // the document's text before the script; the rest comes after it
  } cases[] = {
      {"lower case", "<body>x</body></html>", "<body>x"},
      {"capitals", "<BODY>x</BODY></HTML>", "<BODY>x"},
      {"mixed case", "a</BoDy>b", "a"},
      {"two tags: the last one", "a</body>b</body>c", "a</body>b"},
      {"no tag: at the very end", "<p>x</p>", "<p>x</p>"},
      {"blank inside the tag is not the tag", "a</body >", "a</body >"},
      {"tag at the start", "</body>", ""},
      {"shorter than the tag", "</bod", "</bod"},
      {"empty", "", ""},
      {"untrimmed text kept", "  </body>\n", "  "},
  };
  for (const Case& c : cases) {
    const std::array<std::string_view, 3> pieces = insert_print_script(c.html);
    EXPECT_EQ(pieces[0], c.before) << c.label;
    EXPECT_EQ(pieces[1], print_script()) << c.label;
    // The third piece is checked to be the rest of the document, so the first and third pieces
    // always join back into the whole input.
    EXPECT_EQ(pieces[2], c.html.substr(c.before.size())) << c.label;
    // print_script_position must report the same split point that insert_print_script uses.
    EXPECT_EQ(print_script_position(c.html), c.before.size()) << c.label;
  }
}

// Each document is built from leading 'a's, noise, an optional tag, trailing '<' characters and
// the noise again. This places the tag at many offsets, with near-misses such as "</BODY" or
// "</bod<" beside it.
TEST(InsertPrintScript, FindsTheSameTagAsALowercaseCopyWouldAtEveryAlignment) {
  // The reference: the last "</body>" in a lowercase copy of the whole document.
  const auto reference = [](const std::string& html) {
    const std::size_t at = platform::os::ascii_lowercase_copy(html).rfind("</body>");
    // With no tag found, the reference answers the document's length, which is the same fallback
    // the scan uses.
    return at == std::string::npos ? html.size() : at;
  };
  const std::string noises[] = {"",           "<",         "<<",     "</bod<", "</BODY",
                                "x</body>y<", "<</body>>", "<body>", "Y>y>"};
  for (std::size_t before = 0; before < 20; ++before) {
    for (std::size_t after = 0; after < 20; ++after) {
      for (const std::string& noise : noises) {
        for (std::string_view tag : {"</body>", "</Body>", "</body >", ""}) {
          const std::string html =
              std::string(before, 'a') + noise + std::string(tag) + std::string(after, '<') + noise;
          EXPECT_EQ(print_script_position(html), reference(html)) << html;
        }
      }
    }
  }
}

TEST(InsertPrintScript, FindsTheTagAtEveryDistanceFromTheEnd) {
  // The scan tests blocks from the end: every position of the tag in documents of up to three
  // blocks, each document in a buffer of its own size so that a read past its end shows.
  for (std::size_t size = 0; size < 200; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {  // too near the end for a tag: none
      std::string text(size, '<');
      // Every fifth byte from index 3 is '>', so the filler mixes '<' and '>' without ever forming
      // the tag.
      for (std::size_t i = 3; i < size; i += 5) text[i] = '>';
      // A tag fits only when 7 bytes remain from at. Otherwise the document has no tag, and the
      // expected position is its size.
      if (at + 7 <= size) text.replace(at, 7, "</bOdY>");
      const std::vector<char> html(text.begin(), text.end());
      const std::size_t expected = at + 7 <= size ? at : size;
      ASSERT_EQ(print_script_position(std::string_view(html.data(), html.size())), expected)
          << size << " " << at;
    }
  }
}

TEST(AllowedUrls, OnlyTheSixPrefixesInAnyCase) {
  struct Case {
    const char* label;
    std::string url;
    bool allowed;
  } cases[] = {
      {"https in capitals", "HTTPS://Example.org/A", true},
      {"http", "http://127.0.0.1:3741/", true},
      {"file", "file:///home/eleve/cours.pdf", true},
      {"zim", "Zim://wikipedia", true},
      {"kolibri", "kolibri://channel", true},
      {"h5p alone", "h5p://", true},
      {"mailto", "mailto:direction@ecole.example", false},
      {"javascript", "javascript:alert(1)", false},
      {"ftp", "ftp://files.example", false},
      {"http with one slash", "http:/example.org", false},
      {"scheme without slashes", "https:example.org", false},
      {"longer scheme", "httpx://example.org", false},
      {"empty", "", false},
      {"a bare path", "/etc/passwd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_allowed_url(c.url), c.allowed) << c.label;
}

TEST(OpenExternalUrl, RefusesBeforeStartingAnything) {
  for (std::string_view url : {"mailto:a@b.example", "javascript:void(0)", "ftp://x", "http:/x",
                               "   ", "-https://x", "\"https://x\""}) {
    platform::Result<void> opened = open_external_url(url);
    ASSERT_FALSE(opened.has_value()) << url;
    EXPECT_EQ(opened.error().message, "adresse non autorisee") << url;
  }
}

}  // namespace
}  // namespace vordan::commands
