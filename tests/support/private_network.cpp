#include "support/private_network.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vordan::testing {
namespace {

std::string failed(const std::string& step) { return step + ": " + std::strerror(errno); }

bool write_text(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int saved = errno;
  close(fd);
  errno = saved;
  return written;
}

std::optional<std::string> bring_loopback_up() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failed("a socket to configure the loopback interface");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  const int saved = errno;
  close(fd);
  errno = saved;
  if (!up) return failed("bringing up the loopback interface");
  return std::nullopt;
}

// The creator of a user namespace holds every capability in it; a test that checks a refused
// write must see the refusal, so none is kept once the loopback interface is up.
std::optional<std::string> drop_capabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capset, &header, none) != 0) return failed("dropping capabilities");
  return std::nullopt;
}

// The X servers' socket folder is shared by every account on the machine: another test's server
// that ends, or a clean-up, can take a socket of ours away, and the web engine's sandboxed
// processes (in a network of their own) reach a display only through that folder. A folder of
// our own in its place is out of everyone else's reach. Only where this process's mounts can be
// made private (not in a chroot, whose root is no mount point): the folder stays shared there, as
// a mount that spread to the rest of the machine would be far worse.
void private_x11_socket_folder() {
  constexpr const char* kFolder = "/tmp/.X11-unix";
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
  mkdir(kFolder, 01777);  // may exist already
  mount("vordan-test-x11", kFolder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777");
}

}  // namespace

std::optional<std::string> enter_private_network() {
  if (geteuid() == 0) {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return failed("a new network namespace");
    private_x11_socket_folder();
    return bring_loopback_up();
  }
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
    return failed("a new user and network namespace");
  }
  if (!write_text("/proc/self/setgroups", "deny") ||
      !write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
      !write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
    return failed("mapping the user's own ids");
  }
  private_x11_socket_folder();
  if (std::optional<std::string> error = bring_loopback_up()) return error;
  return drop_capabilities();
}

}  // namespace vordan::testing
