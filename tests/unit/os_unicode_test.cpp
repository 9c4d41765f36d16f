/*
 * Tests the UTF-8 helpers: trimming by the Unicode White_Space property, validity checking, lossy
 * conversion with U+FFFD, a decoder that yields code points with byte offset and length, character
 * property queries, ASCII lowercasing and encoding. Most cases pin how each helper treats
 * ill-formed bytes and characters at the edges of a property.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/unicode.h"

namespace vordan::platform::os {
namespace {

TEST(TextTrim, RemovesWhiteSpacePropertyAtBothEnds) {
  struct Case {
    const char* label;
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"blanks and CR LF", "  token\r\n", "token"},
      {"tabs, VT, FF", "\t\v\fx\t", "x"},
      {"no-break space", "\xC2\xA0x\xC2\xA0", "x"},
      {"ideographic space and line separator", "\xE3\x80\x80x\xE2\x80\xA8", "x"},
      {"next line U+0085", "\xC2\x85x", "x"},
      {"BOM is not white space", "\xEF\xBB\xBFtoken\n", "\xEF\xBB\xBFtoken"},
      {"zero width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
      {"inner space kept", " a b ", "a b"},
      {"only white space", " \t\r\n\xC2\xA0", ""},
      {"empty", "", ""},
      {"invalid byte stops trimming", " \xFF ", "\xFF"},
      {"truncated sequence at end", "x \xE2\x80", "x \xE2\x80"},
  };
  // Trimming from each end stops at the first character that is not white space, and an invalid
  // byte also stops it. So " \xFF " keeps the byte, and a sequence cut short at the end is kept
  // whole along with the space before it.
  for (const Case& c : cases) EXPECT_EQ(text_trim(c.text), c.trimmed) << c.label;
}

TEST(Utf8Validity, RejectsIllFormedSequences) {
  struct Case {
    const char* label;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"ascii", "abc", true},
      {"accents and emoji", "\xC3\xA9l\xC3\xA8ve \xF0\x9F\x98\x80", true},
      {"embedded NUL", std::string("a\0b", 3), true},
      {"lone continuation", "\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"truncated", "\xE2\x82", false},
      {"latin-1 byte", "caf\xE9", false},
  };
  // Overlong forms, surrogates and values past U+10FFFF are rejected even though their bytes have
  // lead and continuation shapes. An embedded NUL is a valid character.
  for (const Case& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.label;
}

TEST(LossyText, ReplacesEachMaximalSubpartOnce) {
  EXPECT_EQ(lossy_text("/tmp/\xC3\xA9t\xC3\xA9"), "/tmp/\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(lossy_text("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  // E2 82 is the start of a three-byte sequence cut short: one replacement, then "x".
  EXPECT_EQ(lossy_text("\xE2\x82x"), "\xEF\xBF\xBDx");
  // Here no prefix of the sequence can start a valid character, so each byte is a maximal subpart
  // of its own and gets one replacement, giving two in all.
  EXPECT_EQ(lossy_text("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8Decoder, WalksCodePointsWithOffsets) {
  const std::string text = "A\xC3\xA9\xFF\xF0\x9F\x98\x80";
  Utf8Decoder decoder(text);
  std::vector<Utf8Char> seen;
  while (std::optional<Utf8Char> c = decoder.next()) seen.push_back(*c);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].code_point, U'A');
  EXPECT_EQ(seen[1].code_point, U'\u00E9');
  EXPECT_EQ(seen[1].offset, 1u);
  EXPECT_EQ(seen[1].length, 2u);
  // An invalid byte yields an entry with valid false, U+FFFD and length 1. Decoding then resumes
  // at the next byte, so the four-byte character after it still comes out whole, and position()
  // ends at the byte size.
  EXPECT_FALSE(seen[2].valid);
  EXPECT_EQ(seen[2].code_point, U'\uFFFD');
  EXPECT_EQ(seen[2].length, 1u);
  EXPECT_EQ(seen[3].code_point, U'\U0001F600');
  EXPECT_EQ(seen[3].length, 4u);
  EXPECT_EQ(decoder.position(), text.size());
}

TEST(CharacterProperties, FollowUnicode) {
  EXPECT_TRUE(is_alphabetic(U'\u00C9'));  // É
  EXPECT_TRUE(is_alphabetic(U'\u4E2D'));  // CJK
  EXPECT_FALSE(is_alphabetic(U'3'));
  EXPECT_FALSE(is_alphabetic(U'_'));
  EXPECT_TRUE(is_number(U'3'));       // Nd
  EXPECT_TRUE(is_number(U'\u0663'));  // Arabic-Indic three, Nd
  EXPECT_TRUE(is_number(U'\u2163'));  // Roman numeral four, Nl
  EXPECT_TRUE(is_number(U'\u00BD'));  // one half, No
  EXPECT_FALSE(is_number(U'a'));
  EXPECT_TRUE(is_white_space(U'\u00A0'));
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\uFEFF'));
  EXPECT_FALSE(is_white_space(U'\u200B'));
  EXPECT_FALSE(is_white_space(U'\u0001'));
  // Values past U+10FFFF and surrogate code points have none of these properties.
  EXPECT_FALSE(is_alphabetic(static_cast<char32_t>(0x110000)));
  EXPECT_FALSE(is_white_space(static_cast<char32_t>(0xD800)));
}

TEST(AsciiLowercaseCopy, ChangesOnlyAsciiCapitals) {
  EXPECT_EQ(ascii_lowercase_copy("</BODY>"), "</body>");
  // Only the bytes 'A' to 'Z' change, so the multi-byte capitals keep their bytes while L and VE
  // become lowercase.
  EXPECT_EQ(ascii_lowercase_copy("\xC3\x89L\xC3\x88VE"), "\xC3\x89l\xC3\x88ve");  // É and È stay
}

TEST(AppendUtf8, EncodesScalarsAndReplacesTheRest) {
  std::string out;
  append_utf8(out, U'\u00E9');
  append_utf8(out, U'\U0001F600');
  // A lone surrogate cannot be encoded, so the three bytes of U+FFFD are appended in its place.
  append_utf8(out, static_cast<char32_t>(0xDC00));
  EXPECT_EQ(out, "\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vordan::platform::os
