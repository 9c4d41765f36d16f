// Turning the system's error numbers (errno) into platform errors.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace vordan::platform::os {

// The kind of the system's error number `code`: the one place that maps errno.
ErrorKind error_kind(int code);

// The error for a failed operation on `subject`: message "subject: cause" (for example
// "open /x/y: Permission denied"), kind from `code`.
Error errno_error(std::string_view subject, int code);

// The system's text for `code` followed by its number, as "Resource temporarily unavailable (os
// error 11)": for errors that have no subject of their own.
std::string os_error_text(int code);

}  // namespace vordan::platform::os
