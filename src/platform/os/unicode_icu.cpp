/*
 * Implements the Unicode helpers on ICU. Utf8Decoder::next is the forward UTF-8 reader that
 * is_valid_utf8, lossy_text and the front half of text_trim build on, while the back half of
 * text_trim decodes backwards with U8_PREV. The property tests check is_scalar before calling ICU,
 * so surrogates and values past U+10FFFF have no property.
 */
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "platform/os/unicode.h"

namespace vordan::platform::os {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool is_scalar(char32_t c) { return c <= kMaxCodePoint && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

bool is_white_space(char32_t c) {
  return is_scalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
  return is_scalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_number(char32_t c) {
  if (!is_scalar(c)) return false;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::optional<Utf8Char> Utf8Decoder::next() {
  if (position_ >= text_.size()) return std::nullopt;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text_.data());
  const std::size_t start = position_;
  if (bytes[start] < 0x80) {
    position_ = start + 1;
    return Utf8Char{bytes[start], start, 1, true};
  }
  // ICU indexes with int32_t: decode from a window of at most 4 bytes, whatever the text's size.
  const std::size_t window = std::min<std::size_t>(4, text_.size() - start);
  int32_t i = 0;
  UChar32 c = 0;
  // On an ill-formed sequence U8_NEXT sets c negative and advances i past the maximal subpart. For
  // E2 82 41 it consumes E2 82 (i = 2), and the next call returns 'A'.
  U8_NEXT(bytes + start, i, static_cast<int32_t>(window), c);
  position_ = start + static_cast<std::size_t>(i);
  if (c < 0) return Utf8Char{kReplacement, start, static_cast<std::size_t>(i), false};
  return Utf8Char{static_cast<char32_t>(c), start, static_cast<std::size_t>(i), true};
}

bool is_valid_utf8(std::string_view bytes) {
  Utf8Decoder decoder(bytes);
  while (std::optional<Utf8Char> c = decoder.next()) {
    if (!c->valid) return false;
  }
  return true;
}

std::string_view text_trim(std::string_view text) {
  Utf8Decoder decoder(text);
  // Stays text.size() when every character is white space, which makes the result empty and skips
  // the back walk.
  std::size_t start = text.size();
  while (std::optional<Utf8Char> c = decoder.next()) {
    if (!c->valid || !is_white_space(c->code_point)) {
      start = c->offset;
      break;
    }
  }
  // Walk back from the end; the walk stops at `start`, which holds a character that is kept.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::size_t end = text.size();
  while (end > start) {
    // The window reaches back at most 4 bytes and never below `start`. For "  a" followed by
    // U+3000 (E3 80 80), start is 2 and end is 6. The window 2..6 yields U+3000 and end becomes 3;
    // the next window yields 'a', the walk stops, and the result is "a".
    const std::size_t floor = end - std::min<std::size_t>(4, end - start);
    int32_t i = static_cast<int32_t>(end - floor);
    UChar32 c = 0;
    U8_PREV(bytes + floor, 0, i, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    end = floor + static_cast<std::size_t>(i);
  }
  return text.substr(start, end - start);
}

std::string lossy_text(std::string_view bytes) {
  std::string out;
  // Only a size hint: a 1-byte ill-formed sequence becomes the 3 bytes of U+FFFD.
  out.reserve(bytes.size());
  Utf8Decoder decoder(bytes);
  while (std::optional<Utf8Char> c = decoder.next()) {
    if (c->valid) {
      out.append(bytes.substr(c->offset, c->length));
    } else {
      append_utf8(out, kReplacement);
    }
  }
  return out;
}

std::string ascii_lowercase_copy(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (!is_scalar(c)) c = kReplacement;
  uint8_t buffer[4];
  int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

}  // namespace vordan::platform::os
