/*
 * Maps the system's error numbers to platform error kinds and texts. errno_error and os_error_text
 * both take their wording from errno_text. errno_error also takes its kind from error_kind, so a
 * given code yields the same text through either path.
 */
#include <errno.h>
#include <string.h>

#include "platform/os/system_error.h"

namespace vordan::platform::os {
namespace {

std::string errno_text(int code) {
  char buffer[256];
  // GNU strerror_r: returns either `buffer` or a static text.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  // Copied into the returned std::string here, before `buffer` goes out of scope.
  return text;
}

}  // namespace

ErrorKind error_kind(int code) {
  static constexpr struct {
    int code;
    ErrorKind kind;
  } kKinds[] = {
      {ENOENT, ErrorKind::not_found},
      {EEXIST, ErrorKind::already_exists},
      {ENOTEMPTY, ErrorKind::already_exists},
      {EACCES, ErrorKind::permission_denied},
      {EPERM, ErrorKind::permission_denied},
      {ENOTDIR, ErrorKind::not_a_folder},
      {EISDIR, ErrorKind::is_a_folder},
      {ELOOP, ErrorKind::link_refused},
      {EINVAL, ErrorKind::invalid_input},
      {EILSEQ, ErrorKind::invalid_data},
      {EFBIG, ErrorKind::too_large},
      {ESRCH, ErrorKind::no_such_process},
      {ECHILD, ErrorKind::no_such_process},
      {ECONNREFUSED, ErrorKind::connection_refused},
      {ETIMEDOUT, ErrorKind::timed_out},
  };
  // Linear scan of the table. An errno that is not listed, such as EBADF, falls through to
  // ErrorKind::other, and ENOTEMPTY counts as already_exists.
  for (const auto& row : kKinds) {
    if (row.code == code) return row.kind;
  }
  return ErrorKind::other;
}

Error errno_error(std::string_view subject, int code) {
  std::string message(subject);
  message += ": ";
  message += errno_text(code);
  return Error{std::move(message), error_kind(code)};
}

std::string os_error_text(int code) {
  return errno_text(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace vordan::platform::os
