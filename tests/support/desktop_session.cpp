/*
 * Runs programs under a private X display for end-to-end tests. DesktopSession makes a temporary
 * root with home, tmp and run folders, starts Xvfb and reads its display number from a pipe, and
 * can start a session bus the same way. It then starts a window manager and waits until that
 * manager claims the root window. TestProcess spawns a child with an explicit environment and
 * sends its output to files in the root; on stop it ends the child and fails the test if stderr
 * holds a sanitizer report. ShownWindowsLog follows an xprop spy on the client list and parses
 * each new output line once.
 */
#include "support/desktop_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>
// Last: its None macro breaks gtest.
#include <X11/Xlib.h>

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

// The pointers borrow the strings' buffers, so the vector must outlive the result and must not
// change; the trailing null is what exec-style calls expect.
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
  // Non-blocking reads let the deadline be checked even while the child writes nothing; such reads
  // fail and fall through to the sleep.
  fcntl(fd, F_SETFL, O_NONBLOCK);
  while (std::chrono::steady_clock::now() < deadline) {
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return line;
      line.push_back(c);
    } else if (n == 0) {
      // A read of 0 means every writer has closed, so whatever was read is returned.
      return line;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // On timeout the partial line, possibly empty, is returned; callers treat empty as failure.
  return line;
}

// The child gets the pipe's write end as child_fd, stdin from /dev/null and its other standard
// streams on /dev/null. It throws when the pipe or the spawn fails.
pid_t spawn_with_pipe(std::vector<std::string> argv, int* read_end, int child_fd) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Close the read end first: it may itself be `child_fd`, which the dup2 then takes over.
  if (fds[0] != child_fd) posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_adddup2(&actions, fds[1], child_fd);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // When child_fd is 1 the pipe already is stdout and must not be replaced.
  if (child_fd != 1) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto args = to_c_strings(argv);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end is closed whatever happened, so reads see end of file once
  // the child closes its own.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  *read_end = fds[0];
  return pid;
}

// WebKit runs its web processes in a bubblewrap sandbox. Where bubblewrap cannot build one (a
// chroot whose root is no mount point), the engine aborts; such a machine runs the tests with the
// engine's own opt-out instead.
bool sandbox_usable() {
  // The static local runs the check once per process. It runs bwrap with a read-only bind of /
  // around true and counts as usable only on exit status 0; a missing bwrap throws and gives
  // false.
  static const bool usable = [] {
    int fd = -1;
    try {
      pid_t pid = spawn_with_pipe({"bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "true"}, &fd, 1);
      // Only the exit status matters, so the output pipe is closed unread.
      close(fd);
      int status = 0;
      waitpid(pid, &status, 0);
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } catch (const std::exception&) {
      return false;
    }
  }();
  return usable;
}

// A session bus of the test's own. It names no service folder, so no service installed on the
// machine (a notification daemon, say) is ever started by activation: what a test talks to on
// the bus is what it started itself.
std::string session_bus_config(const std::string& socket_dir) {
  // unix:dir lets the daemon pick its socket name inside socket_dir; callers learn the full
  // address from what the daemon prints.
  return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <type>session</type>\n"
         "  <listen>unix:dir=" +
         socket_dir +
         "</listen>\n"
         "  <auth>EXTERNAL</auth>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n"
         "    <allow own=\"*\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

}  // namespace

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // Reads the whole file as bytes; a missing file gives an empty string.
  ss << in.rdbuf();
  return ss.str();
}

// The condition is tested before the deadline, so it runs at least once even with a zero timeout;
// it then polls every 50 ms.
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
  // The child receives only these variables and nothing inherited from the test process.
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
  // posix_spawnp searches the calling process's PATH for the program, not the PATH in c_env.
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
    // This object's own child is stopped and checked before it takes over the other one.
    stop();
    // other is left with pid -1, so its destructor does nothing.
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
    stdout_path_ = std::move(other.stdout_path_);
    stderr_path_ = std::move(other.stderr_path_);
  }
  return *this;
}

bool TestProcess::running() {
  // Once status_ is set the child has been reaped, and waiting on its pid again could hit a reused
  // pid.
  if (pid_ < 0 || status_) return false;
  int status = 0;
  // With WNOHANG, waitpid gives 0 while the child runs and its pid once it ended, reaping it. On
  // -1, running reports false without recording a status.
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    status_ = status;
    return false;
  }
  return r == 0;
}

std::optional<int> TestProcess::wait_for(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return status_;
  // The wait's result is not used: an empty status_ means still running or an error.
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
    // The child gets three seconds after SIGTERM, then SIGKILL and another three seconds.
    if (!wait_for(std::chrono::milliseconds(3000))) {
      kill(pid_, SIGKILL);
      wait_for(std::chrono::milliseconds(3000));
    }
  }
  // From here running and signal do nothing, even if no status was ever recorded.
  pid_ = -1;
  // A program built with the sanitizers reports what they found on its standard error, and
  // goes on or ends as the test expects: the report is what fails the test.
  const std::string text = stderr_text();
  for (const char* marker :
       {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error: "}) {
    if (text.find(marker) != std::string::npos) {
      ADD_FAILURE() << stderr_path_ << " holds a sanitizer report:\n" << text;
      break;
    }
  }
}

std::string TestProcess::stderr_text() const { return read_file(stderr_path_); }
std::string TestProcess::stdout_text() const { return read_file(stdout_path_); }

// ---- DesktopSession ----

DesktopSession::DesktopSession(bool with_bus, WindowManager window_manager) {
  // The root is under a literal /tmp, so it does not depend on the TMPDIR the tests change.
  char tmpl[] = "/tmp/vordan-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  for (const char* sub : {"/tmp", "/home", "/home/.config", "/home/.local/share", "/run"}) {
    std::filesystem::create_directories(root_ + sub);
  }
  // Owner-only permissions, as a runtime folder given in XDG_RUNTIME_DIR requires.
  std::filesystem::permissions(root_ + "/run", std::filesystem::perms::owner_all);

  int fd = -1;
  // -displayfd 3 makes Xvfb write its chosen display number to descriptor 3, which spawn_with_pipe
  // wires to the pipe; -nolisten tcp keeps it on local sockets.
  pid_t xvfb = spawn_with_pipe({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24",
                                "-nolisten", "tcp"},
                               &fd, 3);
  std::string number = read_line_from(fd, std::chrono::seconds(20));
  close(fd);
  // A constructor that throws runs no destructor, so Xvfb is killed and reaped here first.
  if (number.empty()) {
    kill(xvfb, SIGKILL);
    waitpid(xvfb, nullptr, 0);
    throw std::runtime_error("Xvfb did not report a display");
  }
  display_ = ":" + number;
  xvfb_pid_ = xvfb;

  if (with_bus) {
    const std::string config = root_ + "/session-bus.conf";
    // The config must exist before the daemon reads it at start.
    std::ofstream(config) << session_bus_config(root_ + "/run");
    int bus_fd = -1;
    pid_t bus = spawn_with_pipe(
        {"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"}, &bus_fd, 1);
    bus_address_ = read_line_from(bus_fd, std::chrono::seconds(10));
    close(bus_fd);
    bus_pid_ = bus;
    if (bus_address_.empty()) throw std::runtime_error("dbus-daemon did not report an address");
  } else {
    // Without a bus, the address names a socket that is never created, so clients fail to connect
    // instead of reaching another bus.
    bus_address_ = "unix:path=" + root_ + "/run/no-bus";
  }

  if (window_manager == WindowManager::mutter) {
    // The window manager runs as a TestProcess with the session's environment, its output kept in
    // the root.
    window_manager_ = start({"mutter", "--x11", "--sm-disable"}, "mutter");
  } else {
    window_manager_ = start({"openbox"}, "openbox");
  }
  // The window manager is ready once it has claimed the window manager selection.
  wait_until(
      [this] {
        // xprop prints "window id" once _NET_SUPPORTING_WM_CHECK is set. The wait's result is not
        // checked, so a slow manager only delays the constructor by up to 10 s.
        return run_command({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null"})
                   .find("window id") != std::string::npos;
      },
      std::chrono::seconds(10));
}

DesktopSession::~DesktopSession() {
  window_manager_.stop();
  // Each pid gets SIGTERM and up to 60 × 50 ms = 3 s before SIGKILL; a pid of 0 or less was never
  // started.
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
  // The error_code overload keeps removal from throwing in a destructor.
  std::filesystem::remove_all(root_, ec);
}

std::map<std::string, std::string> DesktopSession::environment() const {
  std::map<std::string, std::string> env;
  // Falls back to a fixed search path when the test process has no PATH.
  env["PATH"] = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  env["DISPLAY"] = display_;
  env["DBUS_SESSION_BUS_ADDRESS"] = bus_address_;
  env["HOME"] = home_dir();
  env["TMPDIR"] = tmp_dir();
  env["XDG_CONFIG_HOME"] = home_dir() + "/.config";
  env["XDG_DATA_HOME"] = home_dir() + "/.local/share";
  env["XDG_RUNTIME_DIR"] = root_ + "/run";
  env["LANG"] = "C.UTF-8";
  // NO_AT_BRIDGE=1 keeps GTK programs from connecting to the accessibility bus.
  env["NO_AT_BRIDGE"] = "1";
  // A program built with the sanitizers runs with the test's options (leak suppressions).
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  // The sandbox opt-out is set only when the bwrap check failed.
  if (!sandbox_usable()) env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1";
  return env;
}

TestProcess DesktopSession::start(const std::vector<std::string>& argv, const std::string& name,
                                  std::map<std::string, std::string> extra_env) const {
  auto env = environment();
  // Entries in extra_env override session values of the same name.
  for (auto& [k, v] : extra_env) env[k] = v;
  return TestProcess(argv, env, root_, name);
}

std::string DesktopSession::run_command(const std::vector<std::string>& argv) const {
  // The counter gives each command its own output file names; it is a plain static, not
  // synchronised.
  static int counter = 0;
  TestProcess p = start(argv, "cmd-" + std::to_string(++counter));
  // The output is read after at most 20 s even if the command still runs; the destructor of p then
  // stops it.
  p.wait_for(std::chrono::seconds(20));
  return p.stdout_text();
}

// ---- ShownWindowsLog ----

ShownWindowsLog::ShownWindowsLog(const DesktopSession& session)
    : spy_(session.start({"xprop", "-root", "-spy", "_NET_CLIENT_LIST"}, "client-list")) {
  // An empty log after 10 s means the spy printed nothing, and construction fails.
  if (!wait_until([&] { return !lists().empty(); }, std::chrono::seconds(10))) {
    throw std::runtime_error("the window list spy reports nothing");
  }
}

const std::vector<ShownWindowsLog::Shown>& ShownWindowsLog::lists() {
  std::istringstream lines(spy_.stdout_text());
  std::string line;
  for (std::size_t i = 0; std::getline(lines, line); ++i) {
    // Lines already parsed are skipped, so each keeps the time of the first call that saw it, not
    // the time xprop printed it.
    if (i < lists_.size()) continue;
    Shown shown{Clock::now(), {}};
    const std::size_t hash = line.find('#');  // none while the list is not set at all
    std::istringstream ids(hash == std::string::npos ? "" : line.substr(hash + 1));
    // Example: "_NET_CLIENT_LIST(WINDOW): window id # 0x400001, 0x600003" gives 0x400001 and
    // 0x600003. std::ws skips the space after each comma, and base 16 accepts the 0x prefix.
    for (std::string id; std::getline(ids >> std::ws, id, ',');) {
      shown.ids.push_back(std::stoul(id, nullptr, 16));
    }
    lists_.push_back(std::move(shown));
  }
  return lists_;
}

std::optional<ShownWindowsLog::Shown> ShownWindowsLog::wait_for(
    std::size_t from, const std::function<bool(const std::vector<unsigned long>&)>& holds,
    std::chrono::milliseconds timeout, std::size_t* index) {
  std::optional<Shown> found;
  wait_until(
      [&] {
        const std::vector<Shown>& all = lists();
        // Scans from `from` and stops at the first match; index receives its position so a caller
        // can resume after it.
        for (std::size_t i = from; i < all.size() && !found; ++i) {
          if (holds(all[i].ids)) {
            found = all[i];
            if (index != nullptr) *index = i;
          }
        }
        return found.has_value();
      },
      timeout);
  return found;
}

std::uint32_t DesktopSession::server_time() const {
  // A property change on a window of our own comes back as an event stamped by the server.
  Display* display = XOpenDisplay(display_.c_str());
  if (display == nullptr) throw std::runtime_error("cannot open display " + display_);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0,
                                      InputOnly, CopyFromParent, CWEventMask, &attributes);
  const Atom atom = XInternAtom(display, "VORDAN_TEST_TIME", False);
  // Even a zero-length replace makes the server send a PropertyNotify carrying its time.
  XChangeProperty(display, window, atom, atom, 8, PropModeReplace, nullptr, 0);
  XEvent event{};
  // Blocks until that event arrives for this window.
  XWindowEvent(display, window, PropertyChangeMask, &event);
  // X timestamps are 32-bit server milliseconds.
  const std::uint32_t time = static_cast<std::uint32_t>(event.xproperty.time);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return time;
}

}  // namespace vordan::testing
