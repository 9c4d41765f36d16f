/*
 * Starts the desktop opener on one target through the process layer, with null standard streams,
 * then releases the child so it is reaped in the background.
 */
#include "platform/os/opener.h"

#include <string>
#include <utility>

#include "platform/os/process.h"

namespace vordan::platform::os {

Result<void> open_with_default_handler(std::string_view target) {
  if (target.starts_with('-')) return fail("open: a target may not begin with \"-\"");
  Command command = new_command(std::string(kDefaultOpener));
  add_command_arg(command, std::string(target));
  set_child_stdin(command, Stdio::null);
  set_child_stdout(command, Stdio::null);
  set_child_stderr(command, Stdio::null);
  set_creation_flags(command, CREATE_NO_WINDOW);
  // A start failure is passed on unchanged; once released, the child is never waited on here.
  Result<Child> child = spawn_process(command);
  if (!child) return std::unexpected(std::move(child.error()));
  release_child(std::move(*child));
  return {};
}

}  // namespace vordan::platform::os
