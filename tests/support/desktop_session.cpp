#include "support/desktop_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace vordan::testing {
namespace {

std::vector<char*> to_c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Reads one line from a pipe written by a child (Xvfb -displayfd, dbus-daemon --print-address).
std::string read_line_from(int fd, std::chrono::milliseconds timeout) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  fcntl(fd, F_SETFL, O_NONBLOCK);
  while (std::chrono::steady_clock::now() < deadline) {
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return line;
      line.push_back(c);
    } else if (n == 0) {
      return line;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return line;
}

pid_t spawn_with_pipe(std::vector<std::string> argv, int* read_end, int child_fd) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Close the read end first: it may be the very descriptor number the write end goes to.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_adddup2(&actions, fds[1], child_fd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (child_fd != 1) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto args = to_c_strings(argv);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  *read_end = fds[0];
  return pid;
}

}  // namespace

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// ---- TestProcess ----

TestProcess::TestProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env,
                         const std::string& output_dir, const std::string& name)
    : stdout_path_(output_dir + "/" + name + ".stdout"),
      stderr_path_(output_dir + "/" + name + ".stderr") {
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<std::string> args = argv;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, stderr_path_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  auto c_args = to_c_strings(args);
  auto c_env = to_c_strings(env_strings);
  int rc = posix_spawnp(&pid_, c_args[0], &actions, nullptr, c_args.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
}

TestProcess::~TestProcess() { stop(); }

TestProcess::TestProcess(TestProcess&& other) noexcept { *this = std::move(other); }

TestProcess& TestProcess::operator=(TestProcess&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    stdout_path_ = std::move(other.stdout_path_);
    stderr_path_ = std::move(other.stderr_path_);
  }
  return *this;
}

bool TestProcess::running() {
  if (pid_ < 0 || status_) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    status_ = status;
    return false;
  }
  return r == 0;
}

std::optional<int> TestProcess::wait_for(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return status_;
  wait_until([this] { return !running(); }, timeout);
  return status_;
}

void TestProcess::signal(int sig) {
  if (running()) kill(pid_, sig);
}

void TestProcess::stop() {
  if (pid_ < 0) return;
  if (running()) {
    kill(pid_, SIGTERM);
    if (!wait_for(std::chrono::milliseconds(3000))) {
      kill(pid_, SIGKILL);
      wait_for(std::chrono::milliseconds(3000));
    }
  }
  pid_ = -1;
}

std::string TestProcess::stderr_text() const { return read_file(stderr_path_); }
std::string TestProcess::stdout_text() const { return read_file(stdout_path_); }

// ---- DesktopSession ----

DesktopSession::DesktopSession(bool with_bus) {
  char tmpl[] = "/tmp/vordan-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  for (const char* sub : {"/tmp", "/home", "/home/.config", "/home/.local/share", "/run"}) {
    std::filesystem::create_directories(root_ + sub);
  }
  std::filesystem::permissions(root_ + "/run", std::filesystem::perms::owner_all);

  int fd = -1;
  pid_t xvfb = spawn_with_pipe({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24",
                                "-nolisten", "tcp"},
                               &fd, 3);
  std::string number = read_line_from(fd, std::chrono::seconds(20));
  close(fd);
  if (number.empty()) {
    kill(xvfb, SIGKILL);
    waitpid(xvfb, nullptr, 0);
    throw std::runtime_error("Xvfb did not report a display");
  }
  display_ = ":" + number;
  xvfb_pid_ = xvfb;

  if (with_bus) {
    int bus_fd = -1;
    pid_t bus = spawn_with_pipe({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                                &bus_fd, 1);
    bus_address_ = read_line_from(bus_fd, std::chrono::seconds(10));
    close(bus_fd);
    bus_pid_ = bus;
    if (bus_address_.empty()) throw std::runtime_error("dbus-daemon did not report an address");
  } else {
    bus_address_ = "unix:path=" + root_ + "/run/no-bus";
  }

  window_manager_ = start({"openbox"}, "openbox");
  // openbox is ready once it has claimed the window manager selection.
  wait_until(
      [this] {
        return run_command({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null"})
                   .find("window id") != std::string::npos;
      },
      std::chrono::seconds(10));
}

DesktopSession::~DesktopSession() {
  window_manager_.stop();
  for (pid_t* pid : {&bus_pid_, &xvfb_pid_}) {
    if (*pid > 0) {
      kill(*pid, SIGTERM);
      for (int i = 0; i < 60 && waitpid(*pid, nullptr, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (waitpid(*pid, nullptr, WNOHANG) == 0) {
        kill(*pid, SIGKILL);
        waitpid(*pid, nullptr, 0);
      }
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::map<std::string, std::string> DesktopSession::environment() const {
  std::map<std::string, std::string> env;
  env["PATH"] = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  env["DISPLAY"] = display_;
  env["DBUS_SESSION_BUS_ADDRESS"] = bus_address_;
  env["HOME"] = home_dir();
  env["TMPDIR"] = tmp_dir();
  env["XDG_CONFIG_HOME"] = home_dir() + "/.config";
  env["XDG_DATA_HOME"] = home_dir() + "/.local/share";
  env["XDG_RUNTIME_DIR"] = root_ + "/run";
  env["LANG"] = "C.UTF-8";
  env["NO_AT_BRIDGE"] = "1";
  return env;
}

TestProcess DesktopSession::start(const std::vector<std::string>& argv, const std::string& name,
                                  std::map<std::string, std::string> extra_env) const {
  auto env = environment();
  for (auto& [k, v] : extra_env) env[k] = v;
  return TestProcess(argv, env, root_, name);
}

std::string DesktopSession::run_command(const std::vector<std::string>& argv) const {
  static int counter = 0;
  TestProcess p = start(argv, "cmd-" + std::to_string(++counter));
  p.wait_for(std::chrono::seconds(20));
  return p.stdout_text();
}

}  // namespace vordan::testing
