/*
 * Tests whether the local API host accepts TCP connections on a port, within
 * PORT_PROBE_TIMEOUT_MS.
 */
#include "local_api/port_probe.h"

#include "platform/os/tcp.h"

namespace vordan::local_api {

bool local_api_port_open(std::uint16_t port) {
  return platform::os::tcp_probe(LOCAL_API_HOST, port, PORT_PROBE_TIMEOUT_MS);
}

}  // namespace vordan::local_api
