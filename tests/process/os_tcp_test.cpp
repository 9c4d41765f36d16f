/*
 * Exercises tcp_connect and tcp_probe against real loopback sockets. A Listener binds a port the
 * kernel picks and listens on it. Each test then connects to that port while it listens, after it
 * is closed, on an IPv6-only socket, or with a full accept queue, and checks the Result or its
 * error kind. Listener owns its descriptor and closes it when destroyed or through close_now,
 * which turns a known free port into a refused one.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/os/tcp.h"

namespace vordan::platform::os {
namespace {

// A listening socket on a free loopback port, closed at the end of the test.
class Listener {
 public:
  // The zeroed address carries port 0, so the kernel chooses a free port, which getsockname reads
  // back below. ok_ is true only when both bind and listen succeed. A failed socket call leaves
  // fd_ at -1, so bind fails and ok_ stays false.
  explicit Listener(int family, int backlog = 16) {
    fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (family == AF_INET6) {
      int only = 1;
      setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
      sockaddr_in6 address{};
      address.sin6_family = AF_INET6;
      address.sin6_addr = in6addr_loopback;
      ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    } else {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // The backlog bounds the accept queue; the timeout test passes 0 so the queue fills after very
    // few connects.
    ok_ = ok_ && listen(fd_, backlog) == 0;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
    // The port sits in a family-specific field and is stored in network order, hence the cast and
    // ntohs.
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  }
  ~Listener() { close_now(); }
  void close_now() {
    // Resetting to -1 makes a second call and the destructor do nothing.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  bool ok() const { return ok_; }
  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::uint16_t port_ = 0;
};

TEST(TcpConnect, ReachesAListenerAndClosesOnDestruction) {
  Listener listener(AF_INET);
  ASSERT_TRUE(listener.ok());
  {
    // The stream lives only in this block, so its end closes the client side before the accept
    // below.
    Result<TcpStream> stream = tcp_connect("127.0.0.1", listener.port(), 1000);
    ASSERT_TRUE(stream.has_value()) << stream.error().message;
  }
  // The kernel completed the connection into the backlog without any accept; accept4 takes it only
  // now.
  const int accepted = accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  char byte = 0;
  // A read returning 0 is end of file: the client closed without sending a byte.
  EXPECT_EQ(read(accepted, &byte, 1), 0);  // the probe sent nothing and closed
  close(accepted);
  EXPECT_TRUE(tcp_probe("127.0.0.1", listener.port(), 1000));
}

TEST(TcpConnect, AClosedPortIsRefusedAtOnce) {
  Listener listener(AF_INET);
  ASSERT_TRUE(listener.ok());
  const std::uint16_t port = listener.port();
  // With the listener closed nothing holds the port, so the connect is refused at once; the 60 s
  // bound shows the refusal is not waited out.
  listener.close_now();
  Result<TcpStream> stream = tcp_connect("127.0.0.1", port, 60000);
  ASSERT_FALSE(stream.has_value());
  EXPECT_EQ(stream.error().kind, ErrorKind::connection_refused);
  EXPECT_EQ(stream.error().message,
            "connect 127.0.0.1:" + std::to_string(port) + ": Connection refused");
}

TEST(TcpConnect, AnIpv6OnlyListenerIsNotFound) {
  Listener listener(AF_INET6);
  if (!listener.ok()) GTEST_SKIP() << "no IPv6 loopback here";
  // An IPv4 connect cannot reach an IPv6-only socket even on the same port number, so the probe
  // reports false.
  EXPECT_FALSE(tcp_probe("127.0.0.1", listener.port(), 1000));
}

TEST(TcpConnect, TakesOnlyLiteralIpv4Addresses) {
  // None of these is a bare dotted IPv4 literal (a name, an IPv6 literal, a trailing blank, an
  // empty string), and each must give invalid_input; port 3741 needs no listener.
  for (const char* host : {"localhost", "::1", "127.0.0.1 ", ""}) {
    Result<TcpStream> stream = tcp_connect(host, 3741, 1000);
    ASSERT_FALSE(stream.has_value()) << host;
    EXPECT_EQ(stream.error().kind, ErrorKind::invalid_input) << host;
  }
}

TEST(TcpConnect, AnUnansweredConnectEndsAtTheBound) {
  // A listener whose queue is full leaves further connects unanswered.
  Listener listener(AF_INET, 0);
  ASSERT_TRUE(listener.ok());
  // The streams are kept open so each stays queued and a later connect finds the queue full.
  std::vector<TcpStream> queued;
  for (int i = 0; i < 8; ++i) {
    Result<TcpStream> stream = tcp_connect("127.0.0.1", listener.port(), 200);
    // The first failure must be a timeout at the 200 ms bound; returning ends the test as passed.
    if (!stream) {
      EXPECT_EQ(stream.error().kind, ErrorKind::timed_out) << stream.error().message;
      return;
    }
    queued.push_back(std::move(*stream));
  }
  // Eight accepted connects mean the system answered beyond the backlog, so the bound cannot be
  // shown here.
  GTEST_SKIP() << "the system kept answering connects to a full queue";
}

}  // namespace
}  // namespace vordan::platform::os
