// Whether anything accepts connections on the local API endpoint.
#pragma once

#include <cstdint>
#include <string_view>

namespace vordan::local_api {

inline constexpr std::string_view LOCAL_API_HOST = "127.0.0.1";
inline constexpr std::uint16_t LOCAL_API_PORT = 3741;
// The connect is bounded, so a probe never hangs on a listener that does not answer.
inline constexpr std::uint64_t PORT_PROBE_TIMEOUT_MS = 1000;

// True when a connection to 127.0.0.1:`port` (the local API's own by default) could be opened; it
// is closed at once without sending anything. Every failure is false. Any thread may call.
bool local_api_port_open(std::uint16_t port = LOCAL_API_PORT);

}  // namespace vordan::local_api
