#include "commands/terminal_identity.h"

#include <optional>

#include "local_api/data_dir.h"
#include "platform/os/clock.h"
#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"
#include "platform/os/this_process.h"
#include "platform/os/unicode.h"

namespace vordan::commands {
namespace {

namespace os = platform::os;

constexpr std::string_view kIdFileName = "marlo-terminal-id.txt";
constexpr std::size_t kShortestAcceptedId = 11;
// Any text of 11 bytes or more is an id, padding included: the bound only keeps a huge file from
// costing memory, far above any id a person or a program would store.
constexpr std::size_t kLongestStoredIdFile = 64 * 1024;

// The operating system word and the architecture the compiler targets.
#if defined(__x86_64__)
constexpr std::string_view kPlatform = "linux x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kPlatform = "linux aarch64";
#else
constexpr std::string_view kPlatform = "linux unknown";
#endif

std::string upper_hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return text;
}

// The variable as text for the host name; COMPUTERNAME stands for the kernel's name when unset,
// as Windows always sets it.
std::optional<std::string> host_candidate(std::string_view name) {
  if (name == "COMPUTERNAME" && !os::read_env_var_raw(name)) return os::host_name();
  platform::Result<std::string> value = os::read_env_var(name);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

platform::JsonValue to_json(const TerminalIdentityResponse& identity) {
  platform::JsonValue record = platform::JsonValue::object();
  record["terminalId"] = identity.terminalId;
  record["terminalType"] = identity.terminalType;
  record["terminalLabel"] = identity.terminalLabel;
  record["hostname"] = identity.hostname;
  record["platform"] = identity.platform;
  return record;
}

std::string terminal_host_name() {
  for (std::string_view name : {"COMPUTERNAME", "HOSTNAME"}) {
    std::optional<std::string> value = host_candidate(name);
    if (!value) continue;
    std::string_view trimmed = os::text_trim(*value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return "Terminal Marlo";
}

std::string terminal_id_folder() {
  if (std::optional<std::string> roaming = local_api::roaming_app_data_folder()) {
    return os::join_path(*roaming, "Vordan-4417");
  }
  if (std::optional<std::string> home = os::read_env_var_raw("HOME")) {
    return os::join_path(*home, ".vordan-4417");
  }
  return os::join_path(os::temp_folder(), "Vordan-4417");
}

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string new_terminal_id() {
  const std::string host = terminal_host_name();
  const os::UInt128 nanos = os::unix_nanos(os::system_time_now());
  const std::string seed =
      host + "-" + os::decimal_text(nanos) + "-" + std::to_string(os::process_id());
  return "MARLO-" + upper_hex(static_cast<std::uint32_t>(nanos)) + "-" + upper_hex(fnv1a_64(seed));
}

std::string load_or_create_terminal_id(std::string_view folder, std::string_view file) {
  // A folder another account could have made or linked is neither read nor written: every call
  // then makes a new id, as when the folder cannot be created.
  const bool trusted = local_api::check_data_folder(folder).has_value();
  if (trusted) {
    if (platform::Result<std::string> stored =
            os::read_small_text_file(file, kLongestStoredIdFile)) {
      std::string id(os::text_trim(*stored));
      for (char& c : id) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      if (id.size() >= kShortestAcceptedId) return id;
    }
  }
  std::string id = new_terminal_id();
  // Failures only cost stability: the next call makes another id.
  if (trusted && local_api::create_data_folder(folder)) (void)os::write_file_atomic(file, id, 0600);
  return id;
}

TerminalIdentityResponse get_terminal_identity() {
  const std::string host = terminal_host_name();
  const std::string folder = terminal_id_folder();
  const std::string file = os::join_path(folder, kIdFileName);
  TerminalIdentityResponse identity;
  identity.terminalId = load_or_create_terminal_id(folder, file);
  identity.terminalType = "MARLO_DEVICE";
  identity.terminalLabel = host + " (Marlo)";
  identity.hostname = host;
  identity.platform = std::string(kPlatform);
  return identity;
}

}  // namespace vordan::commands
