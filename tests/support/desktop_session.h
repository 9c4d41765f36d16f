// A private desktop for end-to-end tests: Xvfb on a free display, openbox, and a session bus.
// Everything it starts it stops again, by process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vordan::testing {

// A child process started by a test, with its standard output and error in files.
class TestProcess {
 public:
  TestProcess() = default;
  TestProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::string& output_dir, const std::string& name);
  ~TestProcess();
  TestProcess(TestProcess&& other) noexcept;
  TestProcess& operator=(TestProcess&& other) noexcept;
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Waits up to `timeout` for the end; the wait status, or nothing while it still runs.
  std::optional<int> wait_for(std::chrono::milliseconds timeout);
  void signal(int sig);
  // SIGTERM, then SIGKILL after a grace period; a sanitizer report in its standard error then
  // fails the running test.
  void stop();
  std::string stderr_text() const;
  std::string stdout_text() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string stdout_path_;
  std::string stderr_path_;
};

// openbox raises what it is asked to; mutter refuses a window a raise or the focus for a time
// older than the user's last action (focus-stealing prevention).
enum class WindowManager { openbox, mutter };

class DesktopSession {
 public:
  // with_bus false: no session bus at all (DBUS_SESSION_BUS_ADDRESS points nowhere). The bus,
  // when there is one, starts no service by activation: only what the test starts is on it.
  explicit DesktopSession(bool with_bus = true, WindowManager window_manager = WindowManager::openbox);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  const std::string& display() const { return display_; }
  const std::string& bus_address() const { return bus_address_; }
  // A private folder for HOME, TMPDIR and the XDG folders of the program under test.
  const std::string& root() const { return root_; }
  std::string tmp_dir() const { return root_ + "/tmp"; }
  std::string home_dir() const { return root_ + "/home"; }

  // The environment for a program in this session (display, bus, private folders).
  std::map<std::string, std::string> environment() const;
  TestProcess start(const std::vector<std::string>& argv, const std::string& name,
                    std::map<std::string, std::string> extra_env = {}) const;
  // Runs a command to its end in the session and gives its standard output.
  std::string run_command(const std::vector<std::string>& argv) const;
  // The display server's current time (milliseconds, the clock of user-action timestamps).
  std::uint32_t server_time() const;

 private:
  std::string root_;
  std::string display_;
  std::string bus_address_;
  // Started with a pipe for their ready line, so held by id rather than as TestProcess.
  pid_t xvfb_pid_ = -1;
  pid_t bus_pid_ = -1;
  TestProcess window_manager_;
};

// Every state of the window manager's list of shown windows, as a spy started with it reports
// each change: a window that a loaded machine shows only between two looks is still seen.
class ShownWindowsLog {
 public:
  using Clock = std::chrono::steady_clock;
  // Starts the spy in `session` and waits for its first report.
  explicit ShownWindowsLog(const DesktopSession& session);

  struct Shown {
    Clock::time_point seen;  // when the test first read it
    std::vector<unsigned long> ids;
  };
  // Every list so far, in order.
  const std::vector<Shown>& lists();
  // The first list from the `from`th on for which `holds` is true, once there is one; its index
  // in lists() goes to `index` when given.
  std::optional<Shown> wait_for(std::size_t from,
                                const std::function<bool(const std::vector<unsigned long>&)>& holds,
                                std::chrono::milliseconds timeout, std::size_t* index = nullptr);

 private:
  TestProcess spy_;
  std::vector<Shown> lists_;
};

// Polls `condition` every 50 ms until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

std::string read_file(const std::string& path);

}  // namespace vordan::testing
