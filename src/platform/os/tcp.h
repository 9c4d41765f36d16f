// Outgoing TCP connections over IPv4 to literal addresses (no name lookup).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/error.h"

namespace vordan::platform::os {

// A connected stream, closed when the object is destroyed. Move-only.
class TcpStream {
 public:
  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  ~TcpStream();

 private:
  friend Result<TcpStream> tcp_connect(std::string_view, std::uint16_t, std::uint64_t);
  explicit TcpStream(int fd) : fd_(fd) {}

  int fd_ = -1;
};

// Connects to `host_ipv4` (a dotted IPv4 literal such as "127.0.0.1") on `port`. The attempt
// takes at most `timeout_ms` (0: no waiting beyond an immediate answer); a refused port fails at
// once. Errors: an invalid address, the system's refusal, or timed_out.
Result<TcpStream> tcp_connect(std::string_view host_ipv4, std::uint16_t port,
                              std::uint64_t timeout_ms);

// True when a connection could be opened; it is closed at once, nothing is sent.
bool tcp_probe(std::string_view host_ipv4, std::uint16_t port, std::uint64_t timeout_ms);

}  // namespace vordan::platform::os
