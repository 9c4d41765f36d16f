// The real program under Xvfb and openbox: the splash window, then "main" about 1.6 s later,
// or no main window at all when started at logon.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/desktop_session.h"

namespace vordan::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kProgram = VORDAN_BINARY_DIR "/vordan-4417";

// The program's windows that the window manager shows, as X ids (wmctrl -lp: id desktop pid ...).
std::vector<unsigned long> shown_windows(const DesktopSession& session, pid_t pid) {
  std::istringstream lines(session.run_command({"wmctrl", "-lp"}));
  std::vector<unsigned long> ids;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, desktop;
    long owner = 0;
    if (fields >> id >> desktop >> owner && owner == pid)
      ids.push_back(std::stoul(id, nullptr, 16));
  }
  return ids;
}

std::string window_state(const DesktopSession& session, unsigned long id) {
  return session.run_command({"xprop", "-id", std::to_string(id), "_NET_WM_STATE"});
}

std::optional<unsigned long> active_window(const DesktopSession& session) {
  std::string out = session.run_command({"xprop", "-root", "_NET_ACTIVE_WINDOW"});
  std::size_t hash = out.find("# ");
  if (hash == std::string::npos) return std::nullopt;
  return std::stoul(out.substr(hash + 2), nullptr, 16);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits for the splash window: the program's first and only shown window.
std::optional<unsigned long> wait_for_splash(const DesktopSession& session, TestProcess& program) {
  std::optional<unsigned long> splash;
  wait_until(
      [&] {
        std::vector<unsigned long> ids = shown_windows(session, program.pid());
        if (ids.size() == 1) splash = ids[0];
        return splash.has_value() || !program.running();
      },
      30s);
  return splash;
}

TEST(DelayedStartE2e, SplashThenMainMaximizedAndFocusedAfterAboutOnePointSixSeconds) {
  DesktopSession session;
  TestProcess program = session.start({kProgram}, "program");
  std::optional<unsigned long> splash = wait_for_splash(session, program);
  ASSERT_TRUE(splash) << program.stderr_text();
  const auto splash_seen = Clock::now();

  std::optional<unsigned long> main;
  ASSERT_TRUE(wait_until(
      [&] {
        for (unsigned long id : shown_windows(session, program.pid())) {
          if (id != *splash) main = id;
        }
        return main.has_value();
      },
      15s))
      << program.stderr_text();
  const double shown_after = seconds_since(splash_seen);
  EXPECT_GE(shown_after, 1.3);
  EXPECT_LE(shown_after, 5.0);

  EXPECT_TRUE(wait_until(
      [&] { return shown_windows(session, program.pid()) == std::vector<unsigned long>{*main}; },
      5s))
      << "the splash window is still there";
  EXPECT_TRUE(wait_until(
      [&] {
        std::string state = window_state(session, *main);
        return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
               state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
      },
      5s))
      << window_state(session, *main);
  EXPECT_TRUE(wait_until([&] { return active_window(session) == main; }, 5s));
  EXPECT_TRUE(program.running());
}

TEST(DelayedStartE2e, AtLogonTheSplashGoesAndMainStaysHidden) {
  DesktopSession session;
  TestProcess program = session.start({kProgram, "--autostart"}, "program");
  std::optional<unsigned long> splash = wait_for_splash(session, program);
  ASSERT_TRUE(splash) << program.stderr_text();
  const auto splash_seen = Clock::now();

  ASSERT_TRUE(wait_until([&] { return shown_windows(session, program.pid()).empty(); }, 15s));
  const double gone_after = seconds_since(splash_seen);
  EXPECT_GE(gone_after, 1.3);
  EXPECT_LE(gone_after, 5.0);

  // Past the focus request at about 2.3 s: still nothing shown, and still running.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(shown_windows(session, program.pid()).empty());
  EXPECT_TRUE(program.running()) << program.stderr_text();
}

TEST(DelayedStartE2e, StartsWithoutSessionBus) {
  DesktopSession session(/*with_bus=*/false);
  TestProcess program = session.start({kProgram}, "program");
  std::optional<unsigned long> splash = wait_for_splash(session, program);
  ASSERT_TRUE(splash) << program.stderr_text();
  EXPECT_TRUE(wait_until(
      [&] {
        std::vector<unsigned long> ids = shown_windows(session, program.pid());
        return ids.size() == 1 && ids[0] != *splash;
      },
      15s))
      << program.stderr_text();
  EXPECT_TRUE(program.running()) << program.stderr_text();
}

}  // namespace
}  // namespace vordan::testing
