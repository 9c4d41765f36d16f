// A small URL parser for the addresses the configuration carries (special schemes only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace vordan::context {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::string host;             // lower case; IPv4 in dotted decimal; IPv6 with its brackets
  std::optional<uint16_t> port;  // absent when omitted or equal to the scheme's default
  std::string path;             // always begins with "/"
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool operator==(const Url&) const = default;
};

// Parses an absolute URL of a special scheme (http, https, ws, wss, ftp, file) by the rules of the
// WHATWG URL Standard that such an address needs: trimming, case folding of scheme and host, IPv4
// numbers, default ports, dot segments. Other schemes and malformed input are errors.
platform::Result<Url> parse_url(std::string_view input);

}  // namespace vordan::context
