/*
 * Tests compile_label_pattern, which turns glob-like text into tokens (literal characters, ?, *,
 * ** and bracket sets) plus isRecursive and hasWildcards flags, or into an error with a message
 * and a character position. It also tests LabelPattern::matches against whole labels. describe()
 * prints tokens back so that a whole compile result fits one string comparison. CompileTest checks
 * tokens, flags or error; MatchTest checks matching, where the cases treat '/' and '\' as the same
 * and count characters rather than bytes.
 */
#include "context/label_pattern.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/os/unicode.h"

namespace vordan::context {
namespace {

// These texts must equal the compiler's messages exactly, since errors are compared with
// EXPECT_EQ.
constexpr const char* kTooManyStars = "wildcards are either regular `*` or recursive `**`";
constexpr const char* kInvalidRange = "invalid range pattern";
constexpr const char* kRecursive = "recursive wildcards must form a single path component";

// Encodes through the platform encoder so that describe() prints non-ASCII tokens in the same
// bytes as the source text.
std::string utf8(char32_t c) {
  std::string out;
  platform::os::append_utf8(out, c);
  return out;
}

// Tokens written back in a compact form, one word per token.
std::string describe(const LabelPattern& p) {
  // A set prints each member followed by a comma, so "[a-cx]" gives "[a-c,x,]" and "[!]a]" gives
  // "[!],a,]".
  std::string out;
  for (const PatternToken& t : p.tokens) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case PatternToken::Kind::kChar:
        out += utf8(t.character);
        break;
      case PatternToken::Kind::kAnyChar:
        out += "?";
        break;
      case PatternToken::Kind::kAnySequence:
        out += "*";
        break;
      case PatternToken::Kind::kAnyRecursiveSequence:
        out += "**";
        break;
      case PatternToken::Kind::kAnyWithin:
      case PatternToken::Kind::kAnyExcept:
        out += t.kind == PatternToken::Kind::kAnyWithin ? "[" : "[!";
        for (const CharSpecifier& m : t.members) {
          out += utf8(m.first);
          if (m.kind == CharSpecifier::Kind::kRange) out += "-" + utf8(m.last);
          out += ',';
        }
        out += "]";
        break;
    }
  }
  return out;
}

struct CompileCase {
  const char* label;
  std::string text;
  std::string tokens;
  bool recursive;
  bool wildcards;
  const char* error;  // nullptr when the compile succeeds
  // Character index, not byte offset: kE + "***" reports 3 although é takes two bytes.
  std::size_t position;
};

// gtest uses this overload to show only the label when a parameterized case fails.
void PrintTo(const CompileCase& c, std::ostream* os) { *os << c.label; }

class CompileTest : public testing::TestWithParam<CompileCase> {};

TEST_P(CompileTest, TokensFlagsOrError) {
  const CompileCase& c = GetParam();
  auto p = compile_label_pattern(c.text);
  if (c.error != nullptr) {
    // gtest builds the streamed message only on failure, that is when p unexpectedly holds a
    // value, so *p shows the tokens that were produced.
    ASSERT_FALSE(p.has_value()) << describe(*p);
    EXPECT_EQ(p.error().message, c.error);
    EXPECT_EQ(p.error().position, c.position);
    return;
  }
  // Likewise, the error is read only when compiling failed.
  ASSERT_TRUE(p.has_value()) << p.error().message << " at " << p.error().position;
  EXPECT_EQ(describe(*p), c.tokens);
  // source keeps the text exactly as written, not a normalized form.
  EXPECT_EQ(p->source, c.text);
  EXPECT_EQ(p->isRecursive, c.recursive);
  EXPECT_EQ(p->hasWildcards, c.wildcards);
}

const std::string kE = "\xC3\xA9";  // "é", one character of two bytes

INSTANTIATE_TEST_SUITE_P(
    LabelPattern, CompileTest,
    testing::Values(
        CompileCase{"main", "main", "m a i n", false, false, nullptr, 0},
        CompileCase{"empty", "", "", false, false, nullptr, 0},
        CompileCase{"question_and_star", "?*", "? *", false, true, nullptr, 0},
        CompileCase{"three_stars", "a***", "", false, false, kTooManyStars, 3},
        CompileCase{"four_stars_at_start", "****", "", false, false, kTooManyStars, 2},
        CompileCase{"positions_count_characters", kE + "***", "", false, false, kTooManyStars, 3},
        CompileCase{"unclosed_set", "[ab", "", false, false, kInvalidRange, 0},
        CompileCase{"set_too_short", "x[]", "", false, false, kInvalidRange, 1},
        CompileCase{"negated_set_too_short", "[!a", "", false, false, kInvalidRange, 0},
        CompileCase{"negated_set_unclosed", "[!ab", "", false, false, kInvalidRange, 0},
        CompileCase{"first_member_may_be_bracket", "[]]", "[],]", false, true, nullptr, 0},
        CompileCase{"negated_first_member_bracket", "[!]a]", "[!],a,]", false, true, nullptr, 0},
        CompileCase{"range_and_single", "[a-cx]", "[a-c,x,]", false, true, nullptr, 0},
        CompileCase{"trailing_dash_is_single", "[a-]", "[a,-,]", false, true, nullptr, 0},
        CompileCase{"lone_closing_bracket_literal", "a]", "a ]", false, false, nullptr, 0},
        CompileCase{"unicode_set", "[" + kE + "z]", "[" + kE + ",z,]", false, true, nullptr, 0},
        CompileCase{"recursive_alone", "**", "**", true, true, nullptr, 0},
        CompileCase{"recursive_takes_separator", "**/a", "** a", true, true, nullptr, 0},
        CompileCase{"recursive_at_end", "a/**", "a / **", true, true, nullptr, 0},
        CompileCase{"recursive_backslashes", "a\\**\\b", "a \\ ** b", true, true, nullptr, 0},
        CompileCase{"recursive_after_letter", "a**", "", false, false, kRecursive, 0},
        CompileCase{"recursive_before_letter", "a/**b", "", false, false, kRecursive, 4},
        CompileCase{"recursive_at_start_before_letter", "**a", "", false, false, kRecursive, 2},
        CompileCase{"second_after_only_token_kept", "**/**", "** **", true, true, nullptr, 0},
        CompileCase{"repeats_collapse", "a/**/**/b", "a / ** b", true, true, nullptr, 0},
        CompileCase{"third_collapses", "**/**/**", "** **", true, true, nullptr, 0},
        CompileCase{"invalid_utf8", "a\xFF", "", false, false, "pattern is not valid UTF-8", 1}),
    [](const testing::TestParamInfo<CompileCase>& info) { return info.param.label; });

// The fixed main window pattern must compile to the same four literal tokens as the text "main",
// with neither flag set.
TEST(LabelPattern, MainWindowPatternIsFourLiterals) {
  auto p = main_window_pattern();
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->source, "main");
  ASSERT_EQ(p->tokens.size(), 4u);
  const char32_t expected[] = {U'm', U'a', U'i', U'n'};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(p->tokens[i].kind, PatternToken::Kind::kChar);
    EXPECT_EQ(p->tokens[i].character, expected[i]);
  }
  EXPECT_FALSE(p->isRecursive);
  EXPECT_FALSE(p->hasWildcards);
}

struct MatchCase {
  const char* pattern;
  std::string label;
  bool matches;
};

// Printable ASCII as is, every other byte as \xNN, so case names and traces stay readable.
std::string escaped(std::string_view text) {
  // The two nibbles of each byte index kHex, so byte 0xFF is written as the four characters \xFF.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : text) {
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << '"' << c.pattern << "\" vs \"" << escaped(c.label) << '"';
}

// Prefixing the case index keeps test names unique, because different labels can become the same
// name once every non-alphanumeric character turns into '_'.
std::string case_name(const testing::TestParamInfo<MatchCase>& info) {
  std::string name =
      std::to_string(info.index) + "_" + info.param.pattern + "_vs_" + escaped(info.param.label);
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

class MatchTest : public testing::TestWithParam<MatchCase> {};

// Each case compiles its pattern afresh, and a failed compile stops the case before matches is
// called.
TEST_P(MatchTest, WholeLabel) {
  const MatchCase& c = GetParam();
  auto p = compile_label_pattern(c.pattern);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->matches(c.label), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    LabelPattern, MatchTest,
    testing::Values(MatchCase{"main", "main", true}, MatchCase{"main", "Main", false},
                    MatchCase{"main", "MAIN", false}, MatchCase{"main", "mainx", false},
                    MatchCase{"main", "mai", false}, MatchCase{"main", "main ", false},
                    MatchCase{"main", "", false},
                    MatchCase{"main", std::string("main\0", 5), false},
                    MatchCase{"a/b", "a\\b", true}, MatchCase{"a\\b", "a/b", true},
                    MatchCase{"[/]", "\\", true}, MatchCase{"?", kE, true},
                    MatchCase{"??", kE, false}, MatchCase{"*", "", true},
                    MatchCase{"m*n", "main", true}, MatchCase{"m*n", "mainx", false},
                    MatchCase{"*a*b*", "xaxxbx", true}, MatchCase{"*a*b*", "xbxxax", false},
                    MatchCase{"[a-c]x", "bx", true}, MatchCase{"[a-c]x", "dx", false},
                    MatchCase{"[!a-c]x", "dx", true}, MatchCase{"[!a-c]x", "ax", false},
                    MatchCase{"a/**", "a/x/y", true}, MatchCase{"a/**", "a/", true},
                    MatchCase{"a/**", "a", false}, MatchCase{"**/b", "b", true},
                    MatchCase{"**/b", "x\\y/b", true}, MatchCase{"**/b", "xb", false},
                    MatchCase{"a/**/b", "a/b", true}, MatchCase{"a/**/b", "a/x/y/b", true},
                    MatchCase{"a/**/b", "a/xb", false}, MatchCase{"m*n", "m\xFFn", false}),
    case_name);

}  // namespace
}  // namespace vordan::context
