// Feeds the command handler arbitrary names and argument texts, and checks the argument scan's
// decoding against the JSON reader. Input: a selector byte, the name up to the first newline, then
// the body.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.h"
#include "platform/app/command_args.h"
#include "platform/app/json_members.h"
#include "support/fake_shell.h"

namespace {

namespace fs = std::filesystem;
using vordan::platform::CommandCall;
using vordan::platform::JsonValue;
using vordan::platform::Responder;

constexpr const char* kNames[] = {
    "health_check",
    "runtime_version",
    "macos_running_translated",
    "get_terminal_identity",
    "local_api_token",
    "save_export_file",
    "print_html",
    "open_external_url",
    "show_desktop_notification",
    "autostart_enabled",
    "autostart_enable",
    "autostart_disable",
};

std::string root;
std::shared_ptr<vordan::testing::FakeShell> shell;

void prepare() {
  if (!root.empty()) return;
  root = (fs::temp_directory_path() / ("vordan-fuzz-" + std::to_string(getpid()))).string();
  fs::create_directories(root + "/home");
  // An empty PATH folder: printing and links fail to find an opener instead of starting one.
  fs::create_directories(root + "/bin");
  setenv("PATH", (root + "/bin").c_str(), 1);
  // Calls reach the shell as in the program; no service is registered, so the notification and
  // start-at-logon commands answer that theirs is missing.
  shell = vordan::testing::make_fake_shell();
  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("TMPDIR", root.c_str(), 1);
  unsetenv("USERPROFILE");
  unsetenv("APPDATA");
  unsetenv("XDG_DATA_HOME");
}

// The scan's decoding of a member against the JSON reader: the value of "k" in {"k":BODY} is a
// byte array or a text exactly when the reader says so, with the same content.
void check_member_decoding(std::string_view body) {
  // The reader takes a NUL byte for the end of its input; the scanner rightly refuses the rest.
  if (body.find('\0') != std::string_view::npos) return;
  nlohmann::json reference;
  try {
    reference = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception&) {
    return;
  }
  const std::string text = "{\"k\":" + std::string(body) + "}";
  // The scanner accepts exactly what the reader accepts for such texts.
  auto scan = vordan::platform::scan_json_members(text);
  if (!scan || scan->members.size() != 1) std::abort();
  const vordan::platform::JsonMember& member = scan->members[0];

  bool is_bytes = reference.is_array();
  std::vector<std::uint8_t> expected;
  if (is_bytes) {
    for (const auto& e : reference) {
      const bool in_range =
          (e.is_number_unsigned() && e.get<std::uint64_t>() <= 255) ||
          (e.is_number_integer() && e.get<std::int64_t>() >= 0 && e.get<std::int64_t>() <= 255);
      if (!in_range) {
        is_bytes = false;
        break;
      }
      expected.push_back(static_cast<std::uint8_t>(e.get<std::int64_t>()));
    }
  }
  if (member.is_byte_array != is_bytes) std::abort();
  if (is_bytes && !std::ranges::equal(member.bytes, expected)) std::abort();

  // A text exactly when the reader has a string: it refuses a lone surrogate with the whole text.
  if (member.is_text != reference.is_string()) std::abort();
  if (member.is_text && member.text != reference.get<std::string>()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  prepare();
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t newline = input.find('\n');
  std::string name(input.substr(0, newline));
  const std::string body(newline == std::string_view::npos ? "" : input.substr(newline + 1));
  // Most inputs use one of the real names, so the decoders and commands are reached.
  if (data[0] < 0xC0) name = kNames[data[0] % 12];

  check_member_decoding(body);

  auto answers = std::make_shared<int>(0);
  CommandCall call;
  call.name = name;
  const bool raw_payload = (data[0] & 0x20) != 0 && data[0] >= 0xC0;
  call.args = raw_payload ? vordan::platform::CommandArgs::bytes_payload(body)
                          : vordan::platform::CommandArgs::json(body);
  call.from_local_origin = true;
  call.shell = shell->handle();
  call.reply = Responder([answers](bool, const JsonValue& value) {
    ++*answers;
    (void)value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
  });
  const bool known = vordan::commands::dispatch_command(std::move(call));
  if (known != (*answers == 1) || *answers > 1) std::abort();
  // Exports and print files land in the private folder only; keep it small.
  if (known && name == "save_export_file") fs::remove_all(root + "/home/Downloads");
  if (known && name == "print_html") fs::remove_all(root + "/vordan-impression");
  return 0;
}

#if defined(VORDAN_GCC_COVERAGE)
// GCC's trace-cmp also reports floating-point comparisons, which libFuzzer does not collect.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}

// GCC's trace-pc hook, folded into 8-bit counters that libFuzzer reads as its coverage.
namespace {
constexpr std::size_t kCounters = 1 << 16;
std::uint8_t counters[kCounters];
}  // namespace
extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
extern "C" void __sanitizer_cov_trace_pc() {
  const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
  ++counters[(pc ^ (pc >> 16)) & (kCounters - 1)];
}
__attribute__((constructor)) static void register_counters() {
  __sanitizer_cov_8bit_counters_init(counters, counters + kCounters);
}
#endif
