// Wildcard patterns over window and web-view labels, as the permission grants hold them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace vordan::context {

// A member of a character set: one character, or an inclusive range of code points.
struct CharSpecifier {
  enum class Kind { kSingle, kRange };
  Kind kind = Kind::kSingle;
  char32_t first = 0;
  char32_t last = 0;  // equals `first` for a single character

  friend bool operator==(const CharSpecifier&, const CharSpecifier&) = default;
};

struct PatternToken {
  enum class Kind {
    kChar,                  // one literal character, `character`
    kAnyChar,               // "?"
    kAnySequence,           // "*"
    kAnyRecursiveSequence,  // "**" as a whole path component, its separator included
    kAnyWithin,             // "[...]", `members`
    kAnyExcept,             // "[!...]", `members`
  };
  Kind kind = Kind::kChar;
  char32_t character = 0;
  std::vector<CharSpecifier> members;

  friend bool operator==(const PatternToken&, const PatternToken&) = default;
};

struct LabelPattern {
  std::string source;
  std::vector<PatternToken> tokens;
  bool isRecursive = false;   // the tokens hold a kAnyRecursiveSequence
  bool hasWildcards = false;  // some token is not a literal character

  // True when the tokens consume the whole label. Letter case counts; "/" and "\" are the same
  // character. A label that is not valid UTF-8 matches nothing.
  bool matches(std::string_view label) const;
};

// Compiles `text` (UTF-8). Errors are of kind invalid_pattern, with the position of the character
// they name: "invalid range pattern" at the "[";
// "wildcards are either regular `*` or recursive `**`" at the third star;
// "recursive wildcards must form a single path component" next to the misplaced "**";
// "pattern is not valid UTF-8" at the first undecodable character.
platform::Result<LabelPattern> compile_label_pattern(std::string_view text);

// The pattern of every grant: compiled from "main", so it matches the label "main" alone.
platform::Result<LabelPattern> main_window_pattern();

}  // namespace vordan::context
