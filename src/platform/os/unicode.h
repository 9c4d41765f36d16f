// Unicode character properties and UTF-8 handling on byte strings.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vordan::platform::os {

// Character properties. A value that is not a Unicode scalar value has none of them.
bool is_white_space(char32_t c);  // the White_Space property
bool is_alphabetic(char32_t c);   // the Alphabetic property
bool is_number(char32_t c);       // general categories Nd, Nl and No

bool is_valid_utf8(std::string_view bytes);

// `text` without the White_Space characters at both ends. Bytes that are not valid UTF-8 are not
// white space and stop the trimming. The result views `text`.
std::string_view text_trim(std::string_view text);

// `bytes` as UTF-8 text: valid sequences kept, each ill-formed sequence (maximal subpart)
// replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);

// A copy in which only A-Z are changed to a-z: same length, same byte positions.
std::string ascii_lowercase_copy(std::string_view text);

// Appends `c` encoded as UTF-8; a value that is not a scalar value appends U+FFFD.
void append_utf8(std::string& out, char32_t c);

// One step of decoding: the character at a position and the bytes it spans.
struct Utf8Char {
  char32_t code_point;  // U+FFFD when `valid` is false
  std::size_t offset;   // byte offset in the decoded text
  std::size_t length;   // bytes spanned, at least 1
  bool valid;           // false for an ill-formed sequence (maximal subpart)
};

// Walks the characters of a UTF-8 text from the start:
//   Utf8Decoder decoder(text);
//   while (std::optional<Utf8Char> c = decoder.next()) { ... }
class Utf8Decoder {
 public:
  explicit Utf8Decoder(std::string_view text) : text_(text) {}
  std::optional<Utf8Char> next();
  std::size_t position() const { return position_; }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace vordan::platform::os
