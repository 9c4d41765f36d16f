#include "platform/app/json_members.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/os/unicode.h"

namespace vordan::platform {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
unsigned digit_value(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; }
bool is_digit(char c) { return digit_value(c) <= 9; }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character a one-letter escape stands for; 0 for any other letter.
char simple_escape(char letter) {
  constexpr std::string_view kLetters = "\"\\/bfnrt";
  constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
  const std::size_t at = kLetters.find(letter);
  return at == std::string_view::npos ? '\0' : kMeanings[at];
}

// Bytes a string holds as they are: no quote, no backslash, no control character, ASCII.
constexpr std::array<bool, 256> kPlainStringByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

// The reader's own message for text our scanner refused. The scanner follows the same grammar,
// so the reader normally throws too; when it does not, the position is all we can say.
std::string reader_message(std::string_view text, std::size_t position) {
  try {
    const nlohmann::json parsed = nlohmann::json::parse(text);
    (void)parsed;
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
  return "syntax error at byte " + std::to_string(position);
}

// What may follow the digits of an integer element: anything but a digit (a fourth one, or one
// after a leading zero), a fraction or an exponent.
bool ends_integer(char c) { return !is_digit(c) && c != '.' && (c | 0x20) != 'e'; }

// Reads a text that a NUL byte follows, as std::string's data is: every token test fails on NUL,
// so no step needs a bounds check, and a NUL inside the text, which JSON never allows outside a
// string and a string never holds unescaped, stops the scan as the end does.
//
// What it decodes goes into one block sized, when first needed, to the rest of the text: a
// decoded string is never longer than its JSON text, nor a byte array than half of it, so the
// block never fills and the decoding loops need no capacity check.
class Scanner {
 public:
  explicit Scanner(const std::string& text)
      : begin_(text.data()), end_(text.data() + text.size()), p_(begin_) {}

  std::size_t position() const { return static_cast<std::size_t>(p_ - begin_); }
  bool at_end() const { return p_ == end_; }
  char peek() const { return *p_; }
  void skip_space() {
    while (is_space(*p_)) ++p_;
  }
  bool take(char c) {
    if (*p_ != c) return false;
    ++p_;
    return true;
  }
  std::unique_ptr<std::uint8_t[]> take_decoded() { return std::move(decoded_); }

  // One complete value of any depth.
  bool value() { return values({}); }

  // A member's value, decoded as well where a decoder could ask for it.
  bool member_value(JsonMember& member) {
    if (*p_ == '"') {
      std::optional<std::string_view> text;
      if (!string(&text)) return false;
      member.is_text = text.has_value();
      if (text) member.text = *text;
      return true;
    }
    if (*p_ == '[') return array_member(member);
    return value();
  }

  // A string at the current position. With `text`, its content is decoded into it: a view into
  // the text when it holds no escape; nothing when the reader would refuse an escape in it.
  bool string(std::optional<std::string_view>* text = nullptr) {
    if (*p_ != '"') return false;
    const char* const start = p_ + 1;
    const char* p = start;
    std::uint8_t* out = nullptr;  // set from the first escape on, while the string decodes
    bool decodable = text != nullptr;
    bool escaped = false;
    for (;;) {
      if (out) {
        while (kPlainStringByte[static_cast<unsigned char>(*p)]) *out++ = *p++;
      } else {
        while (kPlainStringByte[static_cast<unsigned char>(*p)]) ++p;
      }
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') break;
      if (c >= 0x80) {
        // A NUL follows the text, so `p` is inside it here.
        const std::size_t window = std::min<std::size_t>(4, static_cast<std::size_t>(end_ - p));
        const std::optional<os::Utf8Char> next =
            os::Utf8Decoder(std::string_view(p, window)).next();
        if (!next->valid) return fail_at(p);
        if (out) out = std::copy_n(p, next->length, out);
        p += next->length;
        continue;
      }
      if (c != '\\') return fail_at(p);  // a control character, or the end
      if (decodable && !escaped) {
        out = std::copy(start, p, decoded_cursor());
      }
      escaped = true;
      ++p;
      const char e = *p++;
      char32_t code = simple_escape(e);
      if (e == 'u') {
        const std::optional<char32_t> unit = hex4(p);
        if (!unit) return fail_at(p);
        p += 4;
        code = *unit;
        bool paired = code < 0xD800 || code > 0xDFFF;
        if (code <= 0xDBFF && !paired) {
          // Only a low surrogate right after makes a character; the reader refuses the rest.
          const std::optional<char32_t> low =
              p[0] == '\\' && p[1] == 'u' ? hex4(p + 2) : std::nullopt;
          if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
            p += 6;
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
            paired = true;
          }
        }
        if (!paired) {
          decodable = false;
          out = nullptr;
        }
      } else if (code == 0) {
        return fail_at(p - 1);
      }
      if (out) out = append_character(out, code);
    }
    p_ = p + 1;
    if (decodable) {
      if (!escaped) {
        *text = std::string_view(start, static_cast<std::size_t>(p - start));
      } else {
        *text = std::string_view(reinterpret_cast<const char*>(cursor_),
                                 static_cast<std::size_t>(out - cursor_));
        cursor_ = out;
      }
    }
    return true;
  }

 private:
  bool fail_at(const char* p) {
    p_ = p;
    return false;
  }

  // Where the next decoded value goes; what a value writes there stays only when it is kept.
  std::uint8_t* decoded_cursor() {
    if (!decoded_) {
      decoded_ =
          std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(end_ - p_) + 1);
      cursor_ = decoded_.get();
    }
    return cursor_;
  }

  static std::optional<char32_t> hex4(const char* p) {
    char32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(p[i]);  // stops at the NUL after the text
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<char32_t>(digit);
    }
    return unit;
  }

  static std::uint8_t* append_character(std::uint8_t* out, char32_t code) {
    if (code < 0x80) {
      *out++ = static_cast<std::uint8_t>(code);
      return out;
    }
    std::string encoded;
    os::append_utf8(encoded, code);
    return std::copy(encoded.begin(), encoded.end(), out);
  }

  // Containers still open, innermost last, are tracked on the heap.
  bool values(std::vector<char> open) {
    for (;;) {
      skip_space();
      const char c = *p_;
      bool closed_at_once = false;
      if (c == '{' || c == '[') {
        ++p_;
        skip_space();
        if (take(c == '{' ? '}' : ']')) {
          closed_at_once = true;
        } else {
          open.push_back(c);
          if (c == '{' && !key_and_colon()) return false;
          continue;
        }
      }
      if (!closed_at_once && !scalar()) return false;
      // After a value: close containers or move to the next element.
      for (;;) {
        if (open.empty()) return true;
        skip_space();
        const char next = *p_;
        if (next == ',') {
          ++p_;
          if (open.back() == '{' && !key_and_colon()) return false;
          break;
        }
        if ((next == ']' && open.back() == '[') || (next == '}' && open.back() == '{')) {
          ++p_;
          open.pop_back();
          continue;
        }
        return false;
      }
    }
  }

  // An array at the current position, decoded into `member` while its elements are integers 0
  // to 255; from the first other element on, the rest is only validated.
  bool array_member(JsonMember& member) {
    const char* p = p_ + 1;
    while (is_space(*p)) ++p;
    if (*p == ']') {
      p_ = p + 1;
      member.is_byte_array = true;
      return true;
    }
    std::uint8_t* const first = decoded_cursor();
    std::uint8_t* out = first;
    for (;;) {
      const char* const element = p;
      unsigned value = digit_value(*p);
      if (value <= 9) {
        ++p;
        if (value != 0 && is_digit(*p)) {
          value = value * 10 + digit_value(*p++);
          if (is_digit(*p)) value = value * 10 + digit_value(*p++);
        }
        if (value > 255 || !ends_integer(*p)) return rest_of_array(element);
      } else if (is_space(*p)) {
        ++p;
        continue;
      } else if (p[0] == '-' && p[1] == '0' && ends_integer(p[2])) {
        // The reader's integer 0.
        p += 2;
        value = 0;
      } else {
        return rest_of_array(element);
      }
      *out++ = static_cast<std::uint8_t>(value);
      if (*p == ',') {
        ++p;
        continue;
      }
      while (is_space(*p)) ++p;
      if (*p == ',') {
        ++p;
        continue;
      }
      if (*p != ']') return fail_at(p);
      p_ = p + 1;
      member.is_byte_array = true;
      member.bytes = std::span<const std::uint8_t>(first, out);
      cursor_ = out;
      return true;
    }
  }

  // The elements from `element` on, only validated.
  bool rest_of_array(const char* element) {
    p_ = element;
    return values({'['});
  }

  bool key_and_colon() {
    skip_space();
    if (!string()) return false;
    skip_space();
    return take(':');
  }

  bool scalar() {
    const char c = *p_;
    if (c == '"') return string();
    if (c == '-' || is_digit(c)) return number();
    if (c == 't') return word("true");
    if (c == 'f') return word("false");
    if (c == 'n') return word("null");
    return false;
  }

  bool word(std::string_view w) {
    for (const char c : w) {
      if (!take(c)) return false;  // stops at the NUL after the text
    }
    return true;
  }

  bool digits() {
    const char* start = p_;
    while (is_digit(*p_)) ++p_;
    return p_ > start;
  }

  bool number() {
    take('-');
    if (take('0')) {
      // No leading zeros.
    } else if (!digits()) {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (*p_ == 'e' || *p_ == 'E') {
      ++p_;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  const char* begin_;
  const char* end_;
  const char* p_;
  std::unique_ptr<std::uint8_t[]> decoded_;
  std::uint8_t* cursor_ = nullptr;  // the end of what decoded_ keeps
};

}  // namespace

const JsonMember* JsonMembers::find(std::string_view key) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->key == key) return &*it;
  }
  return nullptr;
}

Result<JsonMembers> scan_json_members(const std::string& text) {
  Scanner scanner(text);
  JsonMembers result;
  scanner.skip_space();
  const auto refused = [&] { return fail(reader_message(text, scanner.position())); };
  if (scanner.peek() == '{') {
    result.is_object = true;
    scanner.take('{');
    scanner.skip_space();
    if (!scanner.take('}')) {
      for (;;) {
        scanner.skip_space();
        const std::size_t key_start = scanner.position();
        std::optional<std::string_view> key;
        if (!scanner.string(&key)) return refused();
        if (!key) {
          const std::string_view raw(text.data() + key_start, scanner.position() - key_start);
          return fail(reader_message(raw, scanner.position()));
        }
        JsonMember member;
        member.key = std::string(*key);
        scanner.skip_space();
        if (!scanner.take(':')) return refused();
        scanner.skip_space();
        const std::size_t value_start = scanner.position();
        if (!scanner.member_value(member)) return refused();
        member.value =
            std::string_view(text.data() + value_start, scanner.position() - value_start);
        result.members.push_back(std::move(member));
        scanner.skip_space();
        if (scanner.take(',')) continue;
        if (scanner.take('}')) break;
        return refused();
      }
    }
  } else if (!scanner.value()) {
    return refused();
  }
  scanner.skip_space();
  if (!scanner.at_end()) return refused();
  result.decoded = scanner.take_decoded();
  return result;
}

}  // namespace vordan::platform
