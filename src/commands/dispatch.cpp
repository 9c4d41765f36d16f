/*
 * Routes a native command call by name to one of twelve runners, each of which decodes any
 * arguments from the call, runs the command and answers the call's reply. dispatch_command scans
 * kCommands in order and hands the call to the matching runner. The VORDAN_DECODE macro lets a
 * runner return early once the reply has been rejected with a decoding error. The answer overloads
 * turn a plain JSON value into a resolution and a Result into a resolution or a rejection.
 */
#include "commands/dispatch.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "commands/export_files.h"
#include "commands/notify_and_autostart.h"
#include "commands/open_links.h"
#include "commands/printing.h"
#include "commands/simple_commands.h"
#include "commands/terminal_identity.h"

namespace vordan::commands {
namespace {

using platform::CommandCall;
using platform::JsonValue;

// Each runner decodes its inputs in table order; the first failing input answers the call and
// the command does not run.
#define VORDAN_DECODE(variable, expression)              \
  auto variable = (expression);                          \
  if (!variable) {                                       \
    platform::reply_error(call.reply, variable.error()); \
    return;                                              \
  }

// Used by the commands whose functions return a plain value and cannot fail, so the reply is
// always resolved.
void answer(CommandCall& call, const JsonValue& value) { call.reply.resolve(value); }

// A command's text or nothing as a JSON string or null; a failure rejects with its message.
template <class T>
void answer(CommandCall& call, const platform::Result<T>& result) {
  platform::reply_result(call.reply, result);
}

// Each runner without inputs wraps the command's plain result in a JsonValue and resolves at once.
void run_health_check(CommandCall& call) { answer(call, JsonValue(health_check())); }

void run_runtime_version(CommandCall& call) { answer(call, JsonValue(runtime_version())); }

void run_macos_running_translated(CommandCall& call) {
  answer(call, JsonValue(macos_running_translated()));
}

void run_get_terminal_identity(CommandCall& call) {
  answer(call, to_json(get_terminal_identity()));
}

void run_local_api_token(CommandCall& call) { answer(call, JsonValue(local_api_token())); }

void run_save_export_file(CommandCall& call) {
  // Inputs are decoded in order, so when fileName is missing or not text its error answers the
  // call and bytes is never decoded.
  VORDAN_DECODE(file_name, platform::decode_text_argument("save_export_file", "fileName", call));
  VORDAN_DECODE(bytes, platform::decode_byte_array_argument("save_export_file", "bytes", call));
  answer(call, save_export_file(*file_name, *bytes));
}

void run_print_html(CommandCall& call) {
  VORDAN_DECODE(html, platform::decode_text_argument("print_html", "html", call));
  // The decode succeeds for an absent title, so *title is itself an optional that may be empty.
  VORDAN_DECODE(title, platform::decode_optional_text_argument("print_html", "title", call));
  answer(call, print_html(*html, *title));
}

void run_open_external_url(CommandCall& call) {
  VORDAN_DECODE(url, platform::decode_text_argument("open_external_url", "url", call));
  answer(call, open_external_url(*url));
}

void run_show_desktop_notification(CommandCall& call) {
  VORDAN_DECODE(title, platform::decode_text_argument("show_desktop_notification", "title", call));
  VORDAN_DECODE(body, platform::decode_text_argument("show_desktop_notification", "body", call));
  // The shell handle travels with the call because the notification and autostart services are
  // looked up from it.
  answer(call, show_desktop_notification(call.shell, *title, *body));
}

void run_autostart_enabled(CommandCall& call) {
  answer(call, JsonValue(autostart_enabled(call.shell)));
}

void run_autostart_enable(CommandCall& call) { answer(call, autostart_enable(call.shell)); }

void run_autostart_disable(CommandCall& call) { answer(call, autostart_disable(call.shell)); }

#undef VORDAN_DECODE

// A plain function pointer keeps the row a literal type, so the whole table can be constexpr.
struct CommandRow {
  std::string_view name;
  void (*run)(CommandCall& call);
};

// In matching order.
constexpr std::array<CommandRow, 12> kCommands{{
    {"health_check", run_health_check},
    {"runtime_version", run_runtime_version},
    {"macos_running_translated", run_macos_running_translated},
    {"get_terminal_identity", run_get_terminal_identity},
    {"local_api_token", run_local_api_token},
    {"save_export_file", run_save_export_file},
    {"print_html", run_print_html},
    {"open_external_url", run_open_external_url},
    {"show_desktop_notification", run_show_desktop_notification},
    {"autostart_enabled", run_autostart_enabled},
    {"autostart_enable", run_autostart_enable},
    {"autostart_disable", run_autostart_disable},
}};

}  // namespace

// A linear scan over the twelve rows; the first row whose name equals call.name wins.
bool dispatch_command(CommandCall&& call) {
  for (const CommandRow& row : kCommands) {
    if (call.name != row.name) continue;
    // The call is moved out only after a match, so when no row matches the caller still holds it
    // untouched.
    CommandCall owned = std::move(call);
    row.run(owned);
    return true;
  }
  return false;
}

}  // namespace vordan::commands
