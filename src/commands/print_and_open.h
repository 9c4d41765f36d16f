// Printing HTML documents and opening links through the default handler. The bodies are filled
// by the printing step; until then every call answers that the feature is not available.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/app/command_args.h"

namespace vordan::commands {

platform::CommandResult<std::string> print_html(std::string_view html,
                                                const std::optional<std::string>& title);
platform::CommandResult<void> open_external_url(std::string_view url);

}  // namespace vordan::commands
