// The open_external_url command: hands an address of an allowed scheme to the desktop's opener.
#pragma once

#include <string_view>

#include "platform/error.h"

namespace vordan::commands {

// The address beginnings that may be opened, compared with ASCII letter case ignored, in the
// order they are tested.
inline constexpr std::string_view allowed_url_prefixes[] = {
    "http://", "https://", "file://", "zim://", "kolibri://", "h5p://",
};

// True when the address begins with one of allowed_url_prefixes; nothing else is examined.
bool is_allowed_url(std::string_view address);

// Trims the address, checks its beginning and starts the opener on the trimmed address in the
// case in which it was sent, without waiting. Errors: "adresse non autorisee" (nothing started),
// "ouverture impossible" (the opener could not be started). Runs on the calling thread.
platform::Result<void> open_external_url(std::string_view url);

}  // namespace vordan::commands
