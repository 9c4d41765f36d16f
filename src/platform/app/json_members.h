// The top-level members of a JSON text, found in one validating pass without building a DOM. The
// same pass decodes what the argument decoders ask for (a string member's text, the bytes of an
// array member of integers 0 to 255), so a 30 MB argument object is read once and no value is
// read again when a command takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace vordan::platform {

struct JsonMember {
  std::string key;         // decoded
  std::string_view value;  // the value's JSON text, a view into the scanned text

  // Set when the value is a string the scan decoded into `text`. A string whose escapes the
  // reader refuses (a lone surrogate) is valid for the scan but left undecoded.
  bool is_text = false;
  std::string_view text;  // a view into the scanned text when the string held no escape
  // Set when the value is an array whose every element is an integer from 0 to 255.
  bool is_byte_array = false;
  std::span<const std::uint8_t> bytes;
};

struct JsonMembers {
  bool is_object = false;  // false: valid JSON of another kind; it then has no members
  std::vector<JsonMember> members;
  // Holds the decoded texts and bytes that are not views into the scanned text. Never
  // reallocated: moving the members keeps their views valid.
  std::unique_ptr<std::uint8_t[]> decoded;

  // The value of `key`; with duplicate keys the last one counts, as in a JSON reader's map.
  const JsonMember* find(std::string_view key) const;
};

// Scans `text`, which must stay alive and unchanged while the result is used. Fails on text that
// is not one complete JSON value (strict grammar, strings valid UTF-8), with the JSON reader's
// own message. Nesting depth costs heap, never stack.
Result<JsonMembers> scan_json_members(const std::string& text);

}  // namespace vordan::platform
