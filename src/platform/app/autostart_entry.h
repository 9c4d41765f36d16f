// Start at logon through an XDG autostart entry: the file
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop (~/.config when the variable is unset, empty or
// relative). The entry exists while start at logon is on; it is written atomically and deleted
// to switch it off. No GTK is needed, so this lives in the core.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/app/plugin.h"
#include "platform/error.h"

namespace vordan::platform {

// What an autostart entry needs to know. The methods may be called from any thread, but two
// calls at once on the same entry are not ordered.
class AutostartManager {
 public:
  // `identifier` names the file; `app_name` goes into Name=; the program file is the running
  // one, asked for when the entry is written.
  AutostartManager(std::string identifier, std::string app_name,
                   std::vector<std::string> launch_args);

  // The entry's path; an error when neither XDG_CONFIG_HOME nor HOME gives a folder.
  Result<std::string> entry_path() const;

  // True when the entry exists and is neither hidden nor disabled; false when it is absent.
  // An entry that exists but cannot be read is an error.
  Result<bool> is_enabled() const;
  // Writes the entry for the running program file as installed (after an upgrade while running,
  // the new file at its path), creating the folder when missing. An error when nothing is
  // installed at that path any more.
  Result<void> enable() const;
  // Deletes the entry; a missing entry is success.
  Result<void> disable() const;

  const std::vector<std::string>& launch_args() const { return launch_args_; }

 private:
  std::string identifier_;
  std::string app_name_;
  std::vector<std::string> launch_args_;
};

// The content of the entry for `program` started with `args`.
std::string autostart_entry_text(std::string_view app_name, std::string_view program,
                                 const std::vector<std::string>& args);

// One argument of an Exec line, quoted and escaped as the Desktop Entry rules want (before the
// general escaping of string values, which autostart_entry_text applies).
std::string quote_exec_argument(std::string_view arg);

// Whether an entry's text switches start at logon on: false when its [Desktop Entry] group says
// Hidden=true or X-GNOME-Autostart-enabled=false.
bool autostart_entry_enabled(std::string_view text);

// The core's start-at-logon plugin: on registration it puts an AutostartManager for the
// application's identifier and product name into managed state.
PluginPtr autostart_entry_plugin(std::vector<std::string> launch_args);

}  // namespace vordan::platform
