// The top-level members of a JSON text, found in one validating pass without building a DOM, so
// that a 30 MB argument object costs one scan and only the values a command asks for are decoded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace vordan::platform {

struct JsonMember {
  std::string key;         // decoded
  std::string_view value;  // the value's JSON text, a view into the scanned text
};

struct JsonMembers {
  bool is_object = false;  // false: valid JSON of another kind; it then has no members
  std::vector<JsonMember> members;

  // The value of `key`; with duplicate keys the last one counts, as in a JSON reader's map.
  const JsonMember* find(std::string_view key) const;
};

// Scans `text`, which must stay alive while the result is used. Fails on text that is not one
// complete JSON value (strict grammar, strings valid UTF-8), with the JSON reader's own message.
// Nesting depth costs heap, never stack.
Result<JsonMembers> scan_json_members(std::string_view text);

// Decodes a JSON value that must be an array of integers 0 to 255 straight into bytes. A value
// outside that range, a fraction or a non-number is an error, never wrapped or rounded. The error
// message is the JSON reader's own where it has one. `value` must be valid JSON.
Result<std::vector<std::uint8_t>> decode_json_byte_array(std::string_view value);

}  // namespace vordan::platform
