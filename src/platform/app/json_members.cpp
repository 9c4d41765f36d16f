#include "platform/app/json_members.h"

#include <nlohmann/json.hpp>

#include "platform/os/unicode.h"

namespace vordan::platform {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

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

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t position() const { return pos_; }
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  // One complete value of any depth; containers are tracked on a heap stack.
  bool value() {
    std::vector<char> open;
    for (;;) {
      skip_space();
      const char c = peek();
      bool closed_at_once = false;
      if (c == '{' || c == '[') {
        ++pos_;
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
        const char next = peek();
        if (next == ',') {
          ++pos_;
          if (open.back() == '{' && !key_and_colon()) return false;
          break;
        }
        if ((next == ']' && open.back() == '[') || (next == '}' && open.back() == '{')) {
          ++pos_;
          open.pop_back();
          continue;
        }
        return false;
      }
    }
  }

  // A string at the current position; `escaped` tells whether it held a backslash.
  bool string(bool* escaped = nullptr) {
    if (!take('"')) return false;
    bool any_escape = false;
    const std::size_t start = pos_;
    bool ascii = true;
    for (;;) {
      if (at_end()) return false;
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') break;
      if (c < 0x20) return false;
      if (c >= 0x80) ascii = false;
      if (c == '\\') {
        any_escape = true;
        ++pos_;
        const char e = peek();
        if (e == 'u') {
          for (int i = 1; i <= 4; ++i) {
            if (pos_ + i >= text_.size() || !is_hex(text_[pos_ + i])) return false;
          }
          pos_ += 5;
          continue;
        }
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos || e == '\0') {
          return false;
        }
      }
      ++pos_;
    }
    if (!ascii && !os::is_valid_utf8(text_.substr(start, pos_ - start))) return false;
    ++pos_;
    if (escaped) *escaped = any_escape;
    return true;
  }

 private:
  bool key_and_colon() {
    skip_space();
    if (!string()) return false;
    skip_space();
    return take(':');
  }

  bool scalar() {
    const char c = peek();
    if (c == '"') return string();
    if (c == '-' || is_digit(c)) return number();
    if (c == 't') return word("true");
    if (c == 'f') return word("false");
    if (c == 'n') return word("null");
    return false;
  }

  bool word(std::string_view w) {
    if (text_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    return pos_ > start;
  }

  bool number() {
    take('-');
    if (take('0')) {
      // No leading zeros.
    } else if (!digits()) {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

Result<std::vector<std::uint8_t>> decode_with_reader(std::string_view value) {
  try {
    const nlohmann::json array = nlohmann::json::parse(value);
    if (!array.is_array()) (void)array.get<std::vector<std::uint8_t>>();  // throws its message
    std::vector<std::uint8_t> bytes;
    bytes.reserve(array.size());
    for (const nlohmann::json& element : array) {
      if (!element.is_number()) (void)element.get<std::uint8_t>();  // throws its message
      if (element.is_number_float()) {
        return fail("invalid value: floating point `" + element.dump() +
                    "`, expected an integer from 0 to 255");
      }
      const bool in_range = element.is_number_unsigned() ? element.get<std::uint64_t>() <= 255
                                                         : element.get<std::int64_t>() >= 0 &&
                                                               element.get<std::int64_t>() <= 255;
      if (!in_range) {
        return fail("invalid value: integer `" + element.dump() +
                    "`, expected an integer from 0 to 255");
      }
      bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
    }
    return bytes;
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

const JsonMember* JsonMembers::find(std::string_view key) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->key == key) return &*it;
  }
  return nullptr;
}

Result<JsonMembers> scan_json_members(std::string_view text) {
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
        bool escaped = false;
        if (!scanner.string(&escaped)) return refused();
        std::string_view raw = text.substr(key_start, scanner.position() - key_start);
        JsonMember member;
        if (escaped) {
          try {
            member.key = nlohmann::json::parse(raw).get<std::string>();
          } catch (const nlohmann::json::exception& e) {
            return fail(e.what());
          }
        } else {
          member.key = std::string(raw.substr(1, raw.size() - 2));
        }
        scanner.skip_space();
        if (!scanner.take(':')) return refused();
        scanner.skip_space();
        const std::size_t value_start = scanner.position();
        if (!scanner.value()) return refused();
        member.value = text.substr(value_start, scanner.position() - value_start);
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
  return result;
}

Result<std::vector<std::uint8_t>> decode_json_byte_array(std::string_view value) {
  // The common case, plain decimal integers, is decoded here; anything else goes to the reader.
  const char* p = value.data();
  const char* const end = p + value.size();
  const auto skip = [&] {
    while (p < end && is_space(*p)) ++p;
  };
  skip();
  if (p == end || *p != '[') return decode_with_reader(value);
  ++p;
  std::vector<std::uint8_t> bytes;
  // Each element takes at least two characters ("0,").
  bytes.reserve(value.size() / 2 + 1);
  skip();
  if (p < end && *p == ']') return bytes;
  for (;;) {
    unsigned number = 0;
    int count = 0;
    while (p < end && is_digit(*p) && count < 4) {
      number = number * 10 + static_cast<unsigned>(*p - '0');
      ++p;
      ++count;
    }
    if (count == 0 || count == 4 || number > 255 ||
        (p < end && (*p == '.' || *p == 'e' || *p == 'E'))) {
      return decode_with_reader(value);
    }
    bytes.push_back(static_cast<std::uint8_t>(number));
    skip();
    if (p < end && *p == ',') {
      ++p;
      skip();
      continue;
    }
    if (p < end && *p == ']') return bytes;
    return decode_with_reader(value);
  }
}

}  // namespace vordan::platform
