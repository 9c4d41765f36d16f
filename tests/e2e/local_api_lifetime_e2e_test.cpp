// The local API server never outlives the program, and the program lives while it waits for the
// server: the real program under Xvfb with the shipped server, or, copied into a folder of the
// test, with a stand-in server that never opens its port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/desktop_session.h"

namespace vordan::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string kProgram = VORDAN_BINARY_DIR "/vordan-4417";
const std::string kTestClient = VORDAN_BINARY_DIR "/vordan-4417-test-client";
const std::string kStopped = "[lifecycle] local server child stopped";
const std::string kReachable = "[startup] sidecar started and port 3741 is reachable";
const std::string kStillRunning =
    "[startup] sidecar still running after timeout, keeping process alive";

bool port_3741_open() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(3741);
  const bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return open;
}

std::string stat_of(pid_t pid) { return read_file("/proc/" + std::to_string(pid) + "/stat"); }

// Gone, or a zombie that its new parent has not reaped yet: it runs no more in either case.
bool ended(pid_t pid) {
  const std::string stat = stat_of(pid);
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren + 1, 3, " Z ") == 0;
}

// The children of all the threads of `pid`.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> found;
  // The process may end meanwhile: its folder then reads as empty.
  std::error_code error;
  for (fs::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error), end;
       !error && task != end; task.increment(error)) {
    std::istringstream children(read_file(task->path().string() + "/children"));
    for (pid_t child; children >> child;) found.push_back(child);
  }
  return found;
}

std::vector<pid_t> descendants(pid_t pid) {
  std::vector<pid_t> found;
  for (pid_t child : children_of(pid)) {
    found.push_back(child);
    for (pid_t below : descendants(child)) found.push_back(below);
  }
  return found;
}

// A line "PID STATE COMMAND" for each, to tell what was still there.
std::string processes_below(pid_t program) {
  std::string text;
  for (pid_t pid : descendants(program)) {
    const std::string stat = stat_of(pid);
    text += stat.substr(0, stat.find(' ', stat.rfind(')') + 2)) + "\n";
  }
  return text;
}

std::optional<pid_t> server_of(pid_t program) {
  for (pid_t pid : descendants(program)) {
    if (read_file("/proc/" + std::to_string(pid) + "/cmdline").find("server.js") !=
        std::string::npos) {
      return pid;
    }
  }
  return std::nullopt;
}

size_t count_lines(const std::string& text, const std::string& line) {
  size_t count = 0;
  std::istringstream in(text);
  for (std::string each; std::getline(in, each);) count += each == line;
  return count;
}

bool has_line(const std::string& text, const std::string& line) {
  return count_lines(text, line) > 0;
}

// Ids of the program's windows that are mapped, with the role `role` (the window's label).
std::vector<std::string> shown(const DesktopSession& session, pid_t pid, const std::string& role) {
  std::istringstream out(
      session.run_command({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}));
  std::vector<std::string> ids;
  for (std::string id; out >> id;) {
    const std::string text = session.run_command({"xprop", "-id", id, "WM_WINDOW_ROLE"});
    if (text.find("= \"" + role + "\"") != std::string::npos) ids.push_back(id);
  }
  return ids;
}

// The colour of the splash page's card shows in the window: pixels clearly bluer than red, as no
// empty window (black, or the root's grey weave) has.
bool splash_painted(const DesktopSession& session, const std::string& window) {
  const std::string image = session.run_command({"xwd", "-silent", "-id", window});
  const auto field = [&image](size_t index) -> std::uint32_t {
    if (image.size() < (index + 1) * 4) return 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(image.data()) + index * 4;
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
  };
  const std::uint32_t header = field(0), height = field(5), byte_order = field(7);
  const std::uint32_t bits = field(11), line = field(12), colours = field(19);
  const size_t start = header + colours * 12;
  if (bits != 32 || image.size() < start + size_t{height} * line) return false;
  int blue = 0;
  for (size_t at = start; at + 4 <= start + size_t{height} * line; at += 4) {
    const auto* p = reinterpret_cast<const unsigned char*>(image.data()) + at;
    // 0x00RRGGBB in the image's byte order.
    const int r = byte_order == 0 ? p[2] : p[1];
    const int b = byte_order == 0 ? p[0] : p[3];
    blue += b >= r + 12;
  }
  return blue >= 500;
}

std::int64_t epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The milliseconds since 1970 at which `path` was last written.
std::int64_t written_at_ms(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return 0;
  return std::int64_t{info.st_mtim.tv_sec} * 1000 + info.st_mtim.tv_nsec / 1000000;
}

// The program copied into the test's folder, with a stand-in server beside it that starts,
// notes its pid in its log file and never opens its port.
std::string program_with_stand_in(const DesktopSession& session, const std::string& program) {
  const std::string folder = session.root() + "/app";
  const std::string sidecar = folder + "/sidecar/local-api";
  fs::create_directories(sidecar);
  const std::string copy = folder + "/" + fs::path(program).filename().string();
  std::error_code error;
  fs::create_hard_link(program, copy, error);
  if (error) fs::copy_file(program, copy);
  fs::create_symlink(fs::canonical("/usr/bin/node"), sidecar + "/node");
  std::ofstream(sidecar + "/server.js")
      << "require('fs').writeFileSync(process.env.VORDAN_LOCAL_API_LOG, String(process.pid));\n"
         "setInterval(() => {}, 1000);\n";
  return copy;
}

class LocalApiLifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (port_3741_open()) GTEST_SKIP() << "port 3741 is taken here; run in a network namespace";
  }
  std::string log() const { return read_file(log_path()); }
  std::string log_path() const { return session_.tmp_dir() + "/vordan-marlo-sidecar.log"; }
  std::string stand_in_log() const { return session_.tmp_dir() + "/vordan-local-api.log"; }

  DesktopSession session_;
};

enum class Ending { display_killed, hangup, killed };

class ProgramEnd : public LocalApiLifetime, public ::testing::WithParamInterface<Ending> {};

INSTANTIATE_TEST_SUITE_P(Ways, ProgramEnd,
                         ::testing::Values(Ending::display_killed, Ending::hangup, Ending::killed),
                         [](const auto& info) {
                           switch (info.param) {
                             case Ending::display_killed:
                               return "DisplayKilled";
                             case Ending::hangup:
                               return "Hangup";
                             case Ending::killed:
                               return "Killed";
                           }
                           return "";
                         });

TEST_P(ProgramEnd, TheServerIsGoneWithinFiveSeconds) {
  TestProcess program = session_.start({kProgram}, "program");
  ASSERT_TRUE(wait_until([&] { return has_line(log(), kReachable) || !program.running(); }, 30s))
      << log() << program.stderr_text();
  ASSERT_TRUE(port_3741_open());
  const std::optional<pid_t> server = server_of(program.pid());
  ASSERT_TRUE(server) << "no server below the program";

  switch (GetParam()) {
    case Ending::display_killed: {
      // The X server of this session, which this test started: its only one.
      pid_t xvfb = 0;
      for (pid_t child : children_of(getpid())) {
        if (read_file("/proc/" + std::to_string(child) + "/comm") == "Xvfb\n") xvfb = child;
      }
      ASSERT_GT(xvfb, 0) << "no X server of this test";
      ::kill(xvfb, SIGKILL);
      break;
    }
    case Ending::hangup:
      program.signal(SIGHUP);
      break;
    case Ending::killed:
      program.signal(SIGKILL);
      break;
  }
  EXPECT_TRUE(wait_until([&] { return ended(*server) && !port_3741_open(); }, 5s))
      << "the server outlived the program";
  const std::optional<int> status = program.wait_for(5s);
  ASSERT_TRUE(status) << "the program still runs";
  if (GetParam() == Ending::killed) {
    ASSERT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(count_lines(log(), kStopped), 0u);  // the kernel, not the program, ended it
    return;
  }
  ASSERT_TRUE(WIFEXITED(*status)) << "signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), GetParam() == Ending::hangup ? 0 : 1);
  EXPECT_EQ(count_lines(log(), kStopped), 1u) << log();
  if (GetParam() == Ending::display_killed) {
    EXPECT_NE(program.stderr_text().find("lost the connection to the display"), std::string::npos)
        << program.stderr_text();
  }
}

TEST_F(LocalApiLifetime, AHangupThatTheCallerIgnoresIsIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGHUP, &ignore, &previous);
  TestProcess program = session_.start({kProgram}, "program");  // as nohup starts it
  sigaction(SIGHUP, &previous, nullptr);
  ASSERT_TRUE(wait_until([&] { return has_line(log(), kReachable) || !program.running(); }, 30s))
      << log() << program.stderr_text();
  program.signal(SIGHUP);
  EXPECT_FALSE(program.wait_for(1s)) << "a hangup ended a program started with nohup";
  EXPECT_FALSE(has_line(log(), kStopped));
  program.signal(SIGTERM);
  const std::optional<int> status = program.wait_for(5s);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// The splash comes within a second of the start of the wait, whatever the machine's load made of
// the time before; the page in it is painted during the wait; SIGTERM is acted on at once.
TEST_F(LocalApiLifetime, WhileTheServerIsAwaitedTheSplashIsPaintedAndSigtermEndsTheProgram) {
  const std::string copy = program_with_stand_in(session_, kProgram);
  const std::int64_t started_ms = epoch_ms();
  TestProcess program = session_.start({copy}, "program");
  std::string splash;
  std::int64_t mapped_ms = 0, wait_began_ms = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        // The candidate line is written just before the spawn and the log not again for 15 s.
        if (wait_began_ms == 0 && !log().empty()) wait_began_ms = written_at_ms(log_path());
        if (splash.empty()) {
          // Mapped at the latest when the query that finds it begins.
          const std::int64_t asked_ms = epoch_ms();
          const std::vector<std::string> ids = shown(session_, program.pid(), "splashscreen");
          if (!ids.empty()) {
            splash = ids.front();
            mapped_ms = asked_ms;
          }
        }
        return (!splash.empty() && wait_began_ms != 0) || !program.running();
      },
      15s))
      << program.stderr_text();
  std::cout << "splash mapped " << mapped_ms - started_ms << " ms after the program's start, "
            << mapped_ms - wait_began_ms << " ms after the wait began\n";
  EXPECT_LT(mapped_ms, wait_began_ms + 1000) << "the splash came late";
  ASSERT_TRUE(wait_until(
      [&] { return splash_painted(session_, splash) || has_line(log(), kStillRunning); }, 40s))
      << epoch_ms() - started_ms << " ms after the start: " << log() << program.stderr_text();
  std::cout << "splash painted " << epoch_ms() - started_ms << " ms after the program's start\n";
  EXPECT_FALSE(has_line(log(), kStillRunning)) << "the splash was painted only after the wait";

  ASSERT_TRUE(wait_until([&] { return !read_file(stand_in_log()).empty(); }, 10s));
  const pid_t stand_in = std::atoi(read_file(stand_in_log()).c_str());
  ASSERT_FALSE(has_line(log(), kStillRunning));
  const auto signalled = Clock::now();
  program.signal(SIGTERM);
  const std::optional<int> status = program.wait_for(5s);
  ASSERT_TRUE(status) << "still running after SIGTERM";
  EXPECT_LT(Clock::now() - signalled, 1s);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_TRUE(ended(stand_in));
  const std::string folder = session_.root() + "/app/sidecar/local-api";
  EXPECT_EQ(log(), "[startup] sidecar candidate node=" + folder + "/node server=" + folder +
                       "/server.js\n" + kStopped + "\n");
}

// Started as at logon, so that only the second start brings "main" forward.
TEST_F(LocalApiLifetime, WhatArrivesWhileTheServerIsAwaitedIsAnsweredAfterTheWait) {
  const std::string copy = program_with_stand_in(session_, kTestClient);
  const std::string bin = session_.root() + "/bin";
  fs::create_directories(bin);
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nexit 0\n";
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  const std::map<std::string, std::string> env = {
      {"PATH", bin + ":" + session_.environment()["PATH"]}};
  TestProcess program = session_.start({copy, "--autostart"}, "program", env);
  ASSERT_TRUE(wait_until([&] { return !read_file(stand_in_log()).empty(); }, 10s))
      << program.stderr_text();

  TestProcess second = session_.start({copy}, "second", env);
  const std::optional<int> relayed = second.wait_for(10s);
  ASSERT_TRUE(relayed) << "the second start still runs";
  ASSERT_TRUE(WIFEXITED(*relayed));
  EXPECT_EQ(WEXITSTATUS(*relayed), 0) << second.stderr_text();
  ASSERT_FALSE(has_line(log(), kStillRunning)) << "the wait ended too soon for this test";
  EXPECT_TRUE(shown(session_, program.pid(), "main").empty()) << "main came before the wait ended";

  ASSERT_TRUE(wait_until([&] { return has_line(log(), kStillRunning); }, 30s)) << log();
  const std::int64_t wait_ended_ms = written_at_ms(log_path());
  const auto seen = Clock::now();
  std::string main;
  ASSERT_TRUE(wait_until(
      [&] {
        const std::vector<std::string> ids = shown(session_, program.pid(), "main");
        main = ids.empty() ? "" : ids.front();
        return !main.empty();
      },
      5s))
      << "main did not come forward";
  EXPECT_LT(Clock::now() - seen, 1500ms) << "main came with the splash pause, not the relay";
  EXPECT_TRUE(wait_until(
      [&] {
        const std::string state = session_.run_command({"xprop", "-id", main, "_NET_WM_STATE"});
        return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos;
      },
      5s));

  // The page's call, made as the page ran, was answered once the wait had ended.
  const std::string report_path = session_.home_dir() + "/Downloads/startup-report.json";
  ASSERT_TRUE(wait_until([&] { return fs::exists(report_path); }, 60s))
      << "no report; below the program:\n" << processes_below(program.pid())
      << program.stderr_text();
  nlohmann::json report;
  ASSERT_TRUE(wait_until(
      [&] {
        report = nlohmann::json::parse(read_file(report_path), nullptr, false);
        return !report.is_discarded();
      },
      5s));
  SCOPED_TRACE(report.dump());
  std::cout << "page call made " << wait_ended_ms - report["calledAt"].get<std::int64_t>()
            << " ms before the wait ended, answered "
            << report["answeredAt"].get<std::int64_t>() - wait_ended_ms << " ms after\n";
  EXPECT_EQ(report["value"], "ok");
  EXPECT_LT(report["calledAt"].get<std::int64_t>(), wait_ended_ms - 5000);
  EXPECT_GE(report["answeredAt"].get<std::int64_t>(), wait_ended_ms);

  program.signal(SIGTERM);
  ASSERT_TRUE(program.wait_for(5s));
  EXPECT_EQ(count_lines(log(), kStopped), 1u) << log();
}

}  // namespace
}  // namespace vordan::testing
