/*
 * Opens an address with the desktop's default handler, but only when it begins with one of the
 * allowed scheme prefixes.
 */
#include "commands/open_links.h"

#include "platform/os/opener.h"
#include "platform/os/unicode.h"

namespace vordan::commands {
namespace os = platform::os;

bool is_allowed_url(std::string_view address) {
  // The prefixes are lowercase already.
  for (std::string_view prefix : allowed_url_prefixes) {
    if (os::ascii_lowercase_copy(address.substr(0, prefix.size())) == prefix) return true;
  }
  return false;
}

platform::Result<void> open_external_url(std::string_view url) {
  // The trimmed address, in its original letter case, is what gets opened.
  const std::string_view address = os::text_trim(url);
  if (!is_allowed_url(address)) return platform::fail("adresse non autorisee");
  if (!os::open_with_default_handler(address)) return platform::fail("ouverture impossible");
  return {};
}

}  // namespace vordan::commands
