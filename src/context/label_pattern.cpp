/*
 * Turns glob-style label patterns into token lists and tests labels against them.
 * compile_label_pattern decodes the text to code points and scans it once from left to right. It
 * turns "?", "*", "**" and bracket sets into tokens and every other character into a literal, and
 * error positions count code points, not bytes. matches decodes the label the same way and fills a
 * table from the last token back to the first, so each token costs one pass over the label.
 */
#include "context/label_pattern.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "context/window_set.h"
#include "platform/os/unicode.h"

namespace vordan::context {
namespace {

constexpr std::string_view kInvalidRange = "invalid range pattern";
constexpr std::string_view kTooManyStars = "wildcards are either regular `*` or recursive `**`";
constexpr std::string_view kRecursiveComponent =
    "recursive wildcards must form a single path component";
constexpr std::string_view kInvalidUtf8 = "pattern is not valid UTF-8";

using Kind = PatternToken::Kind;

bool is_separator(char32_t c) { return c == U'/' || c == U'\\'; }

// Both separators stand for one character, as in Windows paths.
bool chars_equal(char32_t a, char32_t b) { return a == b || (is_separator(a) && is_separator(b)); }

// Decodes UTF-8 into code points; on failure gives the index of the first bad character.
std::expected<std::u32string, std::size_t> decode_utf8(std::string_view text) {
  std::u32string out;
  platform::os::Utf8Decoder decoder(text);
  while (std::optional<platform::os::Utf8Char> c = decoder.next()) {
    if (!c->valid) return std::unexpected(out.size());
    out.push_back(c->code_point);
  }
  return out;
}

// Members of a set between its brackets: "a-z" is a range, anything else a single character.
std::vector<CharSpecifier> parse_set_members(std::u32string_view s) {
  std::vector<CharSpecifier> members;
  std::size_t i = 0;
  while (i < s.size()) {
    // A range needs three characters with "-" in the middle. A trailing "a-" has only two
    // characters left, so it yields the single members "a" and "-".
    if (i + 3 <= s.size() && s[i + 1] == U'-') {
      members.push_back({CharSpecifier::Kind::kRange, s[i], s[i + 2]});
      i += 3;
    } else {
      members.push_back({CharSpecifier::Kind::kSingle, s[i], s[i]});
      i += 1;
    }
  }
  return members;
}

bool in_set(const std::vector<CharSpecifier>& members, char32_t c) {
  return std::any_of(members.begin(), members.end(), [c](const CharSpecifier& m) {
    if (m.kind == CharSpecifier::Kind::kSingle) return chars_equal(c, m.first);
    // Ranges compare raw code points, so the "/" and "\" equivalence applies only to single
    // members.
    return m.first <= c && c <= m.last;
  });
}

bool token_takes(const PatternToken& token, char32_t c) {
  switch (token.kind) {
    case Kind::kChar:
      return chars_equal(c, token.character);
    case Kind::kAnyChar:
      return true;
    case Kind::kAnyWithin:
      return in_set(token.members, c);
    case Kind::kAnyExcept:
      return !in_set(token.members, c);
    case Kind::kAnySequence:
    // Star tokens are handled by matches itself and never consume a character here.
    case Kind::kAnyRecursiveSequence:
      break;
  }
  return false;
}

std::unexpected<platform::Error> error(std::string_view message, std::size_t position) {
  return std::unexpected(
      platform::Error{std::string(message), platform::ErrorKind::invalid_pattern, position});
}

}  // namespace

platform::Result<LabelPattern> compile_label_pattern(std::string_view text) {
  auto decoded = decode_utf8(text);
  if (!decoded) return error(kInvalidUtf8, decoded.error());
  const std::u32string& chars = *decoded;
  const std::size_t n = chars.size();

  LabelPattern pattern;
  pattern.source = std::string(text);
  std::vector<PatternToken>& tokens = pattern.tokens;
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = chars[i];
    if (c == U'?') {
      tokens.push_back({Kind::kAnyChar, 0, {}});
      ++i;
    } else if (c == U'*') {
      const std::size_t run_start = i;
      while (i < n && chars[i] == U'*') ++i;
      const std::size_t count = i - run_start;
      // For "a***" the run starts at 1 and the error points at 3, the third star.
      if (count > 2) return error(kTooManyStars, run_start + 2);
      if (count == 1) {
        tokens.push_back({Kind::kAnySequence, 0, {}});
        continue;
      }
      // For "a**" the error points at the "a" in front of the stars.
      if (run_start > 0 && !is_separator(chars[run_start - 1])) {
        return error(kRecursiveComponent, run_start - 1);
      }
      // A "**" at the very end of the pattern needs no separator after it.
      if (i < n) {
        if (!is_separator(chars[i])) return error(kRecursiveComponent, i);
        ++i;  // the separator belongs to the token
      }
      // Consecutive "**/" collapse into one token, except right after a leading one.
      const bool follows_recursive =
          tokens.size() > 1 && tokens.back().kind == Kind::kAnyRecursiveSequence;
      if (!follows_recursive) {
        tokens.push_back({Kind::kAnyRecursiveSequence, 0, {}});
        pattern.isRecursive = true;
      }
    } else if (c == U'[') {
      // The first character after "[" or "[!" is always a member, even a "]".
      const bool negated = i + 1 < n && chars[i + 1] == U'!';
      const std::size_t first_member = negated ? i + 2 : i + 1;
      // At least one member and a closing "]" must remain. "[]" fails at 0, while "[]]" is a set
      // holding "]".
      if (first_member + 2 > n) return error(kInvalidRange, i);
      const std::size_t close = chars.find(U']', first_member + 1);
      if (close == std::u32string::npos) return error(kInvalidRange, i);
      auto members =
          parse_set_members(std::u32string_view(chars).substr(first_member, close - first_member));
      tokens.push_back({negated ? Kind::kAnyExcept : Kind::kAnyWithin, 0, std::move(members)});
      i = close + 1;
    } else {
      tokens.push_back({Kind::kChar, c, {}});
      ++i;
    }
  }
  // Sets, "?" and both star kinds all count as wildcards; only kChar does not.
  pattern.hasWildcards = std::any_of(tokens.begin(), tokens.end(),
                                     [](const PatternToken& t) { return t.kind != Kind::kChar; });
  return pattern;
}

bool LabelPattern::matches(std::string_view label) const {
  auto decoded = decode_utf8(label);
  if (!decoded) return false;
  const std::u32string& chars = *decoded;
  const std::size_t n = chars.size();

  // rest[j]: the tokens after the current one consume chars[j..] entirely. Filled from the last
  // token backwards, so backtracking over stars stays linear in the label per token.
  std::vector<char> rest(n + 1, 0);
  // Only the empty suffix is consumed by an empty token list. With no tokens at all, only the
  // empty label matches.
  rest[n] = 1;
  std::vector<char> here(n + 1, 0);
  for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
    switch (token->kind) {
      case Kind::kAnySequence:
        // A star either stops at j or takes chars[j] and carries on, so it can also span
        // separators. For "a*" against "ab", the table after "*" is true everywhere, and "a" then
        // takes index 0, so the label matches.
        here[n] = rest[n];
        for (std::size_t j = n; j-- > 0;) here[j] = rest[j] || here[j + 1];
        break;
      case Kind::kAnyRecursiveSequence: {
        // Consumes nothing, whole components up to and with a separator, or all that is left.
        bool after_separator = false;
        here[n] = rest[n];
        for (std::size_t j = n; j-- > 0;) {
          after_separator = after_separator || (is_separator(chars[j]) && rest[j + 1]);
          here[j] = rest[j] || after_separator || rest[n];
        }
        break;
      }
      default:
        // A literal, "?" or set has nothing to take at the end of the label.
        here[n] = 0;
        for (std::size_t j = 0; j < n; ++j) here[j] = token_takes(*token, chars[j]) && rest[j + 1];
        break;
    }
    // Every case overwrites here[0..n], so the swapped-out vector becomes the scratch buffer for
    // the next token.
    std::swap(rest, here);
  }
  return rest[0] != 0;
}

platform::Result<LabelPattern> main_window_pattern() {
  return compile_label_pattern(MAIN_WINDOW_LABEL);
}

}  // namespace vordan::context
