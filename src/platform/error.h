// The error value of every platform operation that can fail.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace vordan::platform {

// Carries the text a caller shows or passes on; `code` keeps the system's error number (errno)
// when there is one, 0 otherwise.
struct Error {
  std::string message;
  int code = 0;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message, int code = 0) {
  return std::unexpected<Error>(Error{std::move(message), code});
}

}  // namespace vordan::platform
