/*
 * Opens IPv4 TCP connections whose connect step is bounded by a timeout. tcp_connect parses the
 * literal address and opens a non-blocking socket. While connect is still pending, await_connect
 * polls for writability and reads the outcome from SO_ERROR, and the socket is then switched back
 * to blocking. TcpStream owns the descriptor from the moment it exists, so every early failure
 * return closes it.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/os/clock.h"
#include "platform/os/system_error.h"
#include "platform/os/tcp.h"
#include "platform/os/unicode.h"

namespace vordan::platform::os {
namespace {

// Waits for the pending connect on `fd`; 0 when connected, else the errno of the failure.
int await_connect(int fd, std::uint64_t timeout_ms) {
  const std::uint64_t deadline = monotonic_ms() + timeout_ms;
  for (;;) {
    const std::uint64_t now = monotonic_ms();
    const std::uint64_t left = deadline > now ? deadline - now : 0;
    struct pollfd entry {
      fd, POLLOUT, 0
    };
    // poll takes an int of milliseconds, and the clamp to 2^30 keeps the cast in range. With
    // timeout_ms 0, left is 0, so poll only reports a socket that is already ready and otherwise
    // yields ETIMEDOUT.
    const int ready = poll(&entry, 1, static_cast<int>(std::min<std::uint64_t>(left, 1 << 30)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (ready == 0) return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    // POLLOUT is reported for a failed connect as well; SO_ERROR tells the two apart, 0 meaning
    // connected.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
  }
}

}  // namespace

// The source is left holding -1, so its destructor closes nothing.
TcpStream::TcpStream(TcpStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TcpStream::~TcpStream() {
  if (fd_ >= 0) close(fd_);
}

Result<TcpStream> tcp_connect(std::string_view host_ipv4, std::uint16_t port,
                              std::uint64_t timeout_ms) {
  const std::string host(host_ipv4);
  const std::string subject = "connect " + lossy_text(host) + ":" + std::to_string(port);
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (host.find('\0') != std::string::npos ||
      inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    return fail(subject + ": not an IPv4 address", ErrorKind::invalid_input);
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(errno_error(subject, errno));
  TcpStream stream(fd);
  int error = 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    // An interrupted connect goes on in the background, so it is awaited like one in progress.
    if (error == EINPROGRESS || error == EINTR) error = await_connect(fd, timeout_ms);
  }
  if (error != 0) return std::unexpected(errno_error(subject, error));
  // The connect alone was to be bounded; the stream itself blocks as streams usually do.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return stream;
}

bool tcp_probe(std::string_view host_ipv4, std::uint16_t port, std::uint64_t timeout_ms) {
  // The stream is destroyed at the end of this expression, closing the connection at once.
  return tcp_connect(host_ipv4, port, timeout_ms).has_value();
}

}  // namespace vordan::platform::os
