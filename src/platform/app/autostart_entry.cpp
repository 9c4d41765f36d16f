/*
 * Writes, reads and removes a desktop-entry file that starts the running program at login, and
 * registers the manager that does this as shell state. The autostart plugin's initialize builds
 * one AutostartManager from the configured identifier and product name plus the given launch
 * arguments, and fails if one is already managed. Every manager call first resolves the entry path
 * from XDG_CONFIG_HOME or HOME. enable builds the text with autostart_entry_text, which quotes
 * each Exec argument and then applies the general value escaping. is_enabled parses an existing
 * file with autostart_entry_enabled.
 */
#include "platform/app/autostart_entry.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/app/services.h"
#include "platform/app/shell.h"
#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/paths.h"

namespace vordan::platform {
namespace {

// The only group whose keys are read, and the group that enable writes.
constexpr std::string_view kGroup = "[Desktop Entry]";
// Any of these characters forces an Exec argument into double quotes; an empty argument is quoted
// too.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// The general escaping of a string value; it comes on top of the Exec quoting, so a backslash
// in a quoted argument ends up doubled twice.
std::string escape_string_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      // Every other byte passes unchanged, including a '%' already doubled by quote_exec_argument.
      default:
        out += c;
    }
  }
  return out;
}

// An absolute folder from the variable, or nothing: the XDG rules ignore a relative value.
std::optional<std::string> absolute_folder_from(std::string_view variable) {
  // An empty or relative XDG_CONFIG_HOME counts as unset, so the path falls back to HOME/.config.
  std::optional<std::string> value = os::read_env_var_raw(variable);
  if (!value || value->empty() || !value->starts_with('/')) return std::nullopt;
  return value;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // A trailing carriage return is trimmed as well, so files with CRLF line ends compare correctly.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

class AutostartEntryPlugin : public Plugin {
 public:
  explicit AutostartEntryPlugin(std::vector<std::string> launch_args)
      : launch_args_(std::move(launch_args)) {}
  std::string_view name() const override { return "autostart"; }
  Result<void> initialize(const ShellHandle& shell) override {
    const context::AppConfiguration& config = shell->context().configuration;
    auto manager =
        std::make_unique<AutostartManager>(config.identifier, config.productName, launch_args_);
    // A refusal from manage_state means a manager is already stored for this shell, and the plugin
    // fails.
    if (!manage_state(shell, std::move(manager))) {
      return fail("the autostart service is already registered");
    }
    return {};
  }

 private:
  std::vector<std::string> launch_args_;
};

}  // namespace

AutostartManager::AutostartManager(std::string identifier, std::string app_name,
                                   std::vector<std::string> launch_args)
    : identifier_(std::move(identifier)),
      app_name_(std::move(app_name)),
      launch_args_(std::move(launch_args)) {}

// For example, HOME=/home/u with no usable XDG_CONFIG_HOME and identifier "app" gives
// /home/u/.config/autostart/app.desktop.
Result<std::string> AutostartManager::entry_path() const {
  std::optional<std::string> config = absolute_folder_from("XDG_CONFIG_HOME");
  if (!config) {
    std::optional<std::string> home = absolute_folder_from("HOME");
    if (!home) return fail("cannot find the autostart folder: HOME is not set");
    config = os::join_path(*home, ".config");
  }
  return os::join_path(os::join_path(*config, "autostart"), identifier_ + ".desktop");
}

Result<bool> AutostartManager::is_enabled() const {
  Result<std::string> path = entry_path();
  if (!path) return std::unexpected(path.error());
  Result<std::string> text = os::read_text_file(*path);
  // A missing file means disabled; any other read error is reported with its kind kept.
  if (!text) {
    if (text.error().kind == ErrorKind::not_found) return false;
    return fail("cannot read the autostart entry: " + text.error().message, text.error().kind);
  }
  return autostart_entry_enabled(*text);
}

Result<void> AutostartManager::enable() const {
  Result<std::string> path = entry_path();
  if (!path) return std::unexpected(path.error());
  Result<std::string> program = os::current_exe_path();
  if (!program) return fail("cannot find the program file: " + program.error().message);
  // Removed while running and not installed again: an entry would start nothing.
  if (!os::is_regular_file(*program)) {
    return fail("cannot find the program file: " + *program + " is no longer installed",
                ErrorKind::not_found);
  }
  // Creates the autostart folder with its parents first; a path without a parent folder skips this
  // step.
  if (std::optional<std::string> folder = os::parent_folder(*path)) {
    if (Result<void> made = os::create_folder_tree(*folder); !made) {
      return fail("cannot create the autostart folder: " + made.error().message, made.error().kind);
    }
  }
  std::string text = autostart_entry_text(app_name_, *program, launch_args_);
  // The full text replaces any existing entry, including one edited to Hidden=true, so enable
  // turns autostart back on.
  if (Result<void> written = os::write_file_atomic(*path, text, 0644); !written) {
    return fail("cannot write the autostart entry: " + written.error().message,
                written.error().kind);
  }
  return {};
}

Result<void> AutostartManager::disable() const {
  Result<std::string> path = entry_path();
  if (!path) return std::unexpected(path.error());
  Result<void> removed = os::remove_file(*path);
  // A missing entry counts as success, so disable can be repeated safely.
  if (!removed && removed.error().kind != ErrorKind::not_found) {
    // The system's "remove PATH: CAUSE" in the service's own words.
    constexpr std::string_view kOperation = "remove ";
    // For example, "remove /p/app.desktop: denied" becomes "cannot remove the autostart entry
    // /p/app.desktop: denied".
    return fail(
        "cannot remove the autostart entry " + removed.error().message.substr(kOperation.size()),
        removed.error().kind);
  }
  return {};
}

std::string quote_exec_argument(std::string_view arg) {
  std::string escaped;
  for (char c : arg) {
    if (c == '%') escaped += '%';  // a literal percent, not a field code
    escaped += c;
  }
  if (!arg.empty() && arg.find_first_of(kReserved) == std::string_view::npos) return escaped;
  std::string quoted = "\"";
  for (char c : escaped) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string autostart_entry_text(std::string_view app_name, std::string_view program,
                                 const std::vector<std::string>& args) {
  // The program comes first, then each argument, separated by single spaces. Both the whole Exec
  // string and the name then go through value escaping.
  std::string exec = quote_exec_argument(program);
  for (const std::string& arg : args) exec += " " + quote_exec_argument(arg);
  std::string text(kGroup);
  text += "\nType=Application\nName=" + escape_string_value(app_name) + "\n";
  text += "Exec=" + escape_string_value(exec) + "\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

// Reads line by line, skipping blank lines, comments and keys outside [Desktop Entry]. Only
// Hidden=true or X-GNOME-Autostart-enabled=false disable the entry, so a file with neither counts
// as enabled, even an empty one.
bool autostart_entry_enabled(std::string_view text) {
  bool in_group = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trim_blanks(text.substr(0, end));
    // A last line without a newline gives npos, and the rest of the text is consumed.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other group header ends the group; a later [Desktop Entry] reopens it.
      in_group = line == kGroup;
      continue;
    }
    std::size_t equals = line.find('=');
    if (!in_group || equals == std::string_view::npos) continue;
    std::string_view key = trim_blanks(line.substr(0, equals));
    std::string_view value = trim_blanks(line.substr(equals + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

PluginPtr autostart_entry_plugin(std::vector<std::string> launch_args) {
  return std::make_unique<AutostartEntryPlugin>(std::move(launch_args));
}

// Returns null when no AutostartManager is stored for this shell.
AutostartManager* get_autostart_manager(const ShellHandle& shell) {
  return try_get_state<AutostartManager>(shell);
}

Result<bool> is_autostart_enabled(AutostartManager& manager) { return manager.is_enabled(); }
Result<void> enable_autostart(AutostartManager& manager) { return manager.enable(); }
Result<void> disable_autostart(AutostartManager& manager) { return manager.disable(); }

}  // namespace vordan::platform
