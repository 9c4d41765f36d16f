// The identity of the workstation (terminal) the program runs on, with a stable id kept in a
// per-user file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/app/command_call.h"

namespace vordan::commands {

struct TerminalIdentityResponse {
  std::string terminalId;
  std::string terminalType;
  std::string terminalLabel;
  std::string hostname;
  std::string platform;
};

// The record as a JSON object with the keys in field order.
platform::JsonValue to_json(const TerminalIdentityResponse& identity);

// Reads the stored id or stores a new one; never fails (write failures still answer an id).
TerminalIdentityResponse get_terminal_identity();

// $COMPUTERNAME (the kernel's host name when unset), then $HOSTNAME, trimmed; the first that is
// not empty, else "Terminal Marlo".
std::string terminal_host_name();

// The roaming application-data folder joined with "Vordan-4417", else $HOME joined with
// ".vordan-4417", else the temporary folder joined with "Vordan-4417". Creates nothing.
std::string terminal_id_folder();

// The stored id, trimmed and with a-z upper-cased, when it has at least 11 bytes; otherwise a new
// id, stored (folder created 0700, file written to a temporary file, renamed into place, 0600)
// when that is possible. The stored file is never rewritten when it is accepted. A link at the
// file's path is not followed and a file of more than 4096 bytes holds no acceptable id; a folder
// that fails local_api::check_data_folder is neither read nor written.
std::string load_or_create_terminal_id(std::string_view folder, std::string_view file);

// "MARLO-" + hex of the low 32 bits of the time in nanoseconds + "-" + hex of the seed's hash.
std::string new_terminal_id();

std::uint64_t fnv1a_64(std::string_view bytes);

}  // namespace vordan::commands
