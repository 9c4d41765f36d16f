// The real program under Xvfb and openbox: the splash window, then "main" about 1.6 s later,
// or no main window at all when started at logon.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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

// The splash window: the program's first and only shown window (the session shows nothing else).
std::optional<ShownWindowsLog::Shown> wait_for_splash(ShownWindowsLog& log, std::size_t* at) {
  return log.wait_for(0, [](const auto& ids) { return ids.size() == 1; }, 30s, at);
}

TEST(DelayedStartE2e, SplashThenMainMaximizedAndFocusedAfterAboutOnePointSixSeconds) {
  DesktopSession session;
  ShownWindowsLog log(session);
  TestProcess program = session.start({kProgram}, "program");
  std::size_t at = 0;
  std::optional<ShownWindowsLog::Shown> splash = wait_for_splash(log, &at);
  ASSERT_TRUE(splash) << program.stderr_text();
  const unsigned long splash_id = splash->ids[0];

  std::optional<ShownWindowsLog::Shown> with_main = log.wait_for(
      at,
      [&](const auto& ids) {
        for (unsigned long id : ids) {
          if (id != splash_id) return true;
        }
        return false;
      },
      15s);
  ASSERT_TRUE(with_main) << program.stderr_text();
  unsigned long main = 0;
  for (unsigned long id : with_main->ids) {
    if (id != splash_id) main = id;
  }
  // About 1.6 s of the program's clock; on screen a little less when the window manager maps the
  // splash late, and a loaded machine stretches both.
  const double shown_after = std::chrono::duration<double>(with_main->seen - splash->seen).count();
  EXPECT_GE(shown_after, 0.8);
  EXPECT_LE(shown_after, 8.0);

  EXPECT_TRUE(wait_until(
      [&] { return shown_windows(session, program.pid()) == std::vector<unsigned long>{main}; },
      5s))
      << "the splash window is still there";
  EXPECT_TRUE(wait_until(
      [&] {
        std::string state = window_state(session, main);
        return state.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
               state.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
      },
      5s))
      << window_state(session, main);
  EXPECT_TRUE(wait_until([&] { return active_window(session) == main; }, 5s));
  EXPECT_TRUE(program.running());
}

TEST(DelayedStartE2e, AtLogonTheSplashGoesAndMainStaysHidden) {
  DesktopSession session;
  ShownWindowsLog log(session);
  TestProcess program = session.start({kProgram, "--autostart"}, "program");
  std::size_t at = 0;
  std::optional<ShownWindowsLog::Shown> splash = wait_for_splash(log, &at);
  ASSERT_TRUE(splash) << program.stderr_text();

  std::optional<ShownWindowsLog::Shown> none =
      log.wait_for(at, [](const auto& ids) { return ids.empty(); }, 15s);
  ASSERT_TRUE(none) << "the splash window stays";
  const double gone_after = std::chrono::duration<double>(none->seen - splash->seen).count();
  EXPECT_GE(gone_after, 0.8);
  EXPECT_LE(gone_after, 8.0);

  // Past the focus request at about 2.3 s: still nothing shown, and still running.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(log.lists().back().ids.empty());
  EXPECT_TRUE(program.running()) << program.stderr_text();
}

TEST(DelayedStartE2e, StartsWithoutSessionBus) {
  DesktopSession session(/*with_bus=*/false);
  ShownWindowsLog log(session);
  TestProcess program = session.start({kProgram}, "program");
  std::size_t at = 0;
  std::optional<ShownWindowsLog::Shown> splash = wait_for_splash(log, &at);
  ASSERT_TRUE(splash) << program.stderr_text();
  const unsigned long splash_id = splash->ids[0];
  EXPECT_TRUE(log.wait_for(
      at,
      [&](const auto& ids) { return ids.size() == 1 && ids[0] != splash_id; }, 15s))
      << program.stderr_text();
  EXPECT_TRUE(program.running()) << program.stderr_text();
}

}  // namespace
}  // namespace vordan::testing
