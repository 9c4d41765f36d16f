/*
 * Parses an absolute URL with one of the six special schemes into its parts, left to right. The
 * input is first trimmed of control characters and spaces at both ends, stripped of tabs and line
 * breaks, and has backslashes turned into slashes. The scheme is then checked and lowercased, and
 * the authority is split into user information, host and port. The host is lowercased, checked and
 * rewritten when it is an IPv4 address. The remainder is split into path, query and fragment, with
 * dot segments removed from the path. Any other scheme fails.
 */
#include "context/url.h"

#include <array>
#include <cctype>
#include <vector>

#include "platform/os/unicode.h"

namespace vordan::context {
namespace {

struct SpecialScheme {
  std::string_view name;
  std::optional<uint16_t> default_port;
};

// Names are lowercase, so lookups use the lowercased scheme; "file" has no default port, so any
// port given with it is kept.
constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const SpecialScheme& s : kSpecialSchemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

// Bytes from 0x80 up stay, since the comparison is unsigned.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// One IPv4 part: decimal, 0x-hex or 0-octal, as the standard allows.
std::optional<uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  // "0x1F" gives 31 and "017" gives 15. "08" fails because 8 is not an octal digit, and "0x" alone
  // gives 0 since nothing follows the prefix.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    // Checking after every digit keeps the value far below the uint64_t limit, so the loop cannot
    // wrap.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return value;
}

// Returns the dotted form when the host is an IPv4 address, an error text when it looks like one
// but is invalid, and nothing when it is a domain.
platform::Result<std::optional<std::string>> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // A single trailing dot is ignored, so "1.2.3.4." is read as four parts.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  std::string_view last = parts.back();
  bool last_numeric = !last.empty() && (parse_ipv4_number(last).has_value() ||
                                        last.find_first_not_of("0123456789") == last.npos);
  if (!last_numeric) return std::optional<std::string>{};
  if (parts.size() > 4) return platform::fail("invalid IPv4 address");
  std::vector<uint64_t> numbers;
  for (std::string_view p : parts) {
    auto n = parse_ipv4_number(p);
    if (!n) return platform::fail("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return platform::fail("invalid IPv4 address");
  }
  uint64_t limit = 1ull << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return platform::fail("invalid IPv4 address");
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string dotted;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!dotted.empty()) dotted += '.';
    dotted += std::to_string((address >> shift) & 0xFF);
  }
  return std::optional<std::string>{dotted};
}

// raw is the path without its leading slash.
std::string normalize_path(std::string_view raw) {
  std::vector<std::string> segments;
  size_t start = 0;
  bool trailing_slash = false;
  while (start <= raw.size()) {
    size_t slash = raw.find('/', start);
    std::string_view seg = raw.substr(start, slash == raw.npos ? raw.npos : slash - start);
    bool last = slash == raw.npos;
    // A "." or ".." in last place leaves a trailing slash, so "a/b/.." gives "/a/". A ".." at the
    // root is dropped, so "../x" gives "/x".
    if (seg == "." || seg == "%2e" || seg == "%2E") {
      trailing_slash = last;
    } else if (seg == ".." || seg == ".%2e" || seg == "%2e." || seg == "%2e%2e") {
      if (!segments.empty()) segments.pop_back();
      trailing_slash = last;
    } else {
      segments.emplace_back(seg);
      trailing_slash = false;
    }
    if (last) break;
    start = slash + 1;
  }
  std::string path;
  for (const std::string& s : segments) path += "/" + s;
  // When every segment is removed, as for "..", the path is "/".
  if (trailing_slash || path.empty()) path += "/";
  return path;
}

}  // namespace

platform::Result<Url> parse_url(std::string_view input) {
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string text;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') text += (c == '\\' ? '/' : c);
  }

  size_t colon = text.find(':');
  // Also fails when the text starts with anything but a letter.
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) {
    return platform::fail("missing scheme");
  }
  for (size_t i = 0; i < colon; ++i) {
    char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return platform::fail("invalid scheme");
    }
  }
  Url url;
  url.scheme = platform::os::ascii_lowercase_copy(std::string_view(text).substr(0, colon));
  const SpecialScheme* special = find_special(url.scheme);
  if (!special) return platform::fail("unsupported scheme " + url.scheme);

  std::string_view rest = std::string_view(text).substr(colon + 1);
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);

  size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == rest.npos ? std::string_view() : rest.substr(authority_end);

  // The last "@" ends the user information, so "a@b@host" has username "a@b"; the password is
  // everything after the first ":" of that part.
  if (size_t at = authority.rfind('@'); at != authority.npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    size_t sep = userinfo.find(':');
    url.username = std::string(userinfo.substr(0, sep));
    if (sep != userinfo.npos) url.password = std::string(userinfo.substr(sep + 1));
  }

  std::string_view host = authority;
  size_t port_colon = authority.rfind(':');
  // A colon counts as the port separator only when no "]" follows it, so "[::1]" keeps its colons
  // while "[::1]:8080" yields port 8080. An empty port, as in "host:", leaves no port.
  if (port_colon != authority.npos && authority.find(']', port_colon) == authority.npos) {
    host = authority.substr(0, port_colon);
    std::string_view port_text = authority.substr(port_colon + 1);
    if (!port_text.empty()) {
      uint32_t port = 0;
      for (char c : port_text) {
        if (c < '0' || c > '9') return platform::fail("invalid port");
        port = port * 10 + static_cast<uint32_t>(c - '0');
        if (port > 65535) return platform::fail("invalid port");
      }
      if (port != special->default_port) url.port = static_cast<uint16_t>(port);
    }
  }
  if (host.empty() && url.scheme != "file") return platform::fail("empty host");
  url.host = platform::os::ascii_lowercase_copy(host);
  // Bracketed hosts skip the character check and the IPv4 handling.
  if (!url.host.empty() && url.host.front() != '[') {
    // The ":" is among the refused characters, so a host such as "a:b" left after the port split
    // fails.
    if (url.host.find_first_of(" #%/:<>?@[\\]^|") != std::string::npos) {
      return platform::fail("invalid host");
    }
    auto ipv4 = parse_ipv4(url.host);
    if (!ipv4) return std::unexpected(ipv4.error());
    if (*ipv4) url.host = **ipv4;
  }

  // The fragment is cut first, so a "?" after "#" stays in the fragment: "/p?q#f?x" gives query
  // "q" and fragment "f?x".
  size_t hash = rest.find('#');
  if (hash != rest.npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  size_t question = rest.find('?');
  if (question != rest.npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  // After the query and fragment are cut, rest is either empty or starts with "/", which substr(1)
  // drops before normalising.
  url.path = normalize_path(rest.empty() ? rest : rest.substr(1));
  return url;
}

}  // namespace vordan::context
