/*
 * Both commands ignore their arguments and reject with a fixed message, telling the client the
 * feature is not available.
 */
#include "commands/print_and_open.h"

namespace vordan::commands {

platform::CommandResult<std::string> print_html(std::string_view,
                                                const std::optional<std::string>&) {
  return std::unexpected("impression non disponible");
}

platform::CommandResult<void> open_external_url(std::string_view) {
  return std::unexpected("ouverture non disponible");
}

}  // namespace vordan::commands
