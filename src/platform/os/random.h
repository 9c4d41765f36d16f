// Bytes from the system's random source, for keys and nonces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/error.h"

namespace vordan::platform::os {

// `count` bytes from the kernel's random source (getrandom); blocks only until the source has
// been seeded once after boot.
Result<std::vector<std::uint8_t>> random_bytes(std::size_t count);
Result<std::uint64_t> random_u64();

}  // namespace vordan::platform::os
