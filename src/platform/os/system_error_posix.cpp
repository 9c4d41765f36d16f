#include <string.h>

#include "platform/os/system_error.h"

namespace vordan::platform::os {
namespace {

std::string errno_text(int code) {
  char buffer[256];
  // GNU strerror_r: returns either `buffer` or a static text.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text;
}

}  // namespace

Error errno_error(std::string_view subject, int code) {
  std::string message(subject);
  message += ": ";
  message += errno_text(code);
  return Error{std::move(message), code};
}

std::string os_error_text(int code) {
  return errno_text(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace vordan::platform::os
