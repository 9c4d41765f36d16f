#include "commands/open_links.h"

#include "platform/os/opener.h"
#include "platform/os/unicode.h"

namespace vordan::commands {
namespace os = platform::os;

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `prefix` is lowercase already.
bool has_prefix_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool is_allowed_url(std::string_view address) {
  for (std::string_view prefix : allowed_url_prefixes) {
    if (has_prefix_ignoring_case(address, prefix)) return true;
  }
  return false;
}

platform::Result<void> open_external_url(std::string_view url) {
  const std::string_view address = os::text_trim(url);
  if (!is_allowed_url(address)) return platform::fail("adresse non autorisee");
  if (!os::open_with_default_handler(address)) return platform::fail("ouverture impossible");
  return {};
}

}  // namespace vordan::commands
