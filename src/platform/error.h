// The error value of every platform operation that can fail.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <utility>

namespace vordan::platform {

// What went wrong, as far as a caller decides on it. platform/os maps the system's error numbers
// to these once; code above compares kinds, never numbers.
enum class ErrorKind {
  other,
  not_found,
  already_exists,
  permission_denied,
  not_a_folder,
  is_a_folder,
  link_refused,  // a link where none is followed
  invalid_input,
  invalid_data,  // content that is not what it must be (text that is not UTF-8)
  too_large,
  no_such_process,
  connection_refused,
  timed_out,
  invalid_pattern,  // a label pattern that does not compile; `position` tells where
};

// Carries the text a caller shows or passes on, and its kind.
struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::other;
  // For invalid_pattern: the character the pattern fails at, counted from 0.
  std::size_t position = 0;
};

// A value or the error that kept it from being made. Never dropped without a look: a caller that
// has nothing to do with a failure says so with a cast to void and a comment.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
};

inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::other) {
  return std::unexpected<Error>(Error{std::move(message), kind});
}

}  // namespace vordan::platform
