/*
 * Fills buffers from getrandom, looping because a call may return fewer bytes than asked or be
 * interrupted; random_bytes and random_u64 both go through that loop.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/os/random.h"
#include "platform/os/system_error.h"

namespace vordan::platform::os {
namespace {

Result<void> fill_random(std::uint8_t* out, std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = getrandom(out + filled, count - filled, 0);
    if (got < 0) {
      // An interrupted call is retried from the bytes already filled.
      if (errno == EINTR) continue;
      return std::unexpected(errno_error("getrandom", errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (Result<void> filled = fill_random(bytes.data(), count); !filled) {
    return std::unexpected(filled.error());
  }
  return bytes;
}

Result<std::uint64_t> random_u64() {
  std::uint8_t bytes[8];
  if (Result<void> filled = fill_random(bytes, sizeof bytes); !filled) {
    return std::unexpected(filled.error());
  }
  std::uint64_t value = 0;
  // Copies the eight bytes into the integer in host byte order, without an aliasing cast.
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace vordan::platform::os
