// Window "main" through the fake shell: how it comes forward, and that closing only hides it.
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_shell.h"

namespace vordan::shell {
namespace {

using testing::FakeShell;
using Ops = std::vector<std::string>;

// The four operations show_main_window logs for window "main", in this order.
const Ops kShowSequence = {"main show", "main unminimize", "main maximize", "main focus"};

class MainWindow : public ::testing::Test {
 protected:
  // handle_main_window_event is the only window event handler installed. start runs with an empty
  // run-event callback and creates the windows the tests look up. The log is then cleared, so each
  // test sees only its own operations.
  void SetUp() override {
    platform::ShellHooks hooks;
    hooks.window_event_handlers.push_back(handle_main_window_event);
    shell_ = testing::make_fake_shell(std::move(hooks));
    shell_->start([](const platform::ShellHandle&, platform::RunEvent&) {});
    shell_->log.clear();
  }
  std::shared_ptr<FakeShell> shell_;
};

TEST_F(MainWindow, ShowRunsTheFourOperationsInOrderAndLeavesTheSplashAlone) {
  auto main = shell_->window("main");
  main->minimized = true;
  // main starts minimized; afterwards it must be visible, unminimized, maximized and focused, and
  // the log must contain no splash operation.
  show_main_window(shell_->handle());
  EXPECT_EQ(shell_->log, kShowSequence);
  EXPECT_TRUE(main->visible);
  EXPECT_FALSE(main->minimized);
  EXPECT_TRUE(main->maximized);
  EXPECT_TRUE(main->focused);
}

TEST_F(MainWindow, ShowWithoutAMainWindowDoesNothing) {
  // A separate shell that has only a splash window, so there is no "main" for the show to act on.
  auto shell = testing::make_fake_shell();
  shell->add_window("splashscreen", true);
  show_main_window(shell->handle());
  EXPECT_EQ(shell->log, Ops{});
}

TEST_F(MainWindow, CloseRequestIsKeptOpenAndHidesThenShowBringsTheSameWindowBack) {
  show_main_window(shell_->handle());
  auto before = shell_->window("main");
  shell_->log.clear();
  // The close request on main is intercepted: only a hide is logged, the window is not closed, and
  // it can still be found by label.
  shell_->request_close("main");
  EXPECT_EQ(shell_->log, Ops{"main hide"});
  EXPECT_FALSE(before->closed);
  EXPECT_FALSE(before->visible);
  ASSERT_TRUE(shell_->find_window("main").has_value());

  shell_->log.clear();
  show_main_window(shell_->handle());
  EXPECT_EQ(shell_->log, kShowSequence);
  // The show brings back the same window object, not a new one.
  EXPECT_EQ(shell_->window("main"), before);
  EXPECT_TRUE(before->visible);
}

TEST_F(MainWindow, OtherWindowsAndOtherEventsAreLeftAlone) {
  // The splash is not intercepted, so its close request really closes it.
  shell_->request_close("splashscreen");
  EXPECT_EQ(shell_->log, Ops{"splashscreen closed"});
  EXPECT_TRUE(shell_->window("splashscreen")->closed);

  platform::WindowEvent other{platform::WindowEventKind::window_other, nullptr};
  handle_main_window_event(*shell_->window("main"), other);
  // Destroyed without a managed local API child: nothing to stop.
  platform::WindowEvent destroyed{platform::WindowEventKind::window_destroyed, nullptr};
  // Neither the unrelated event nor the destroy event with a null payload adds anything to the
  // log.
  handle_main_window_event(*shell_->window("main"), destroyed);
  EXPECT_EQ(shell_->log, Ops{"splashscreen closed"});
}

TEST_F(MainWindow, SecondInstanceShowsUnlessItCarriesTheAutostartArgumentExactly) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    bool shows;
  };
  // Only an argument equal to "--autostart" byte for byte suppresses the show, and this includes
  // the first element. A different case, a suffix, a leading blank, an embedded NUL or a trailing
  // non-UTF-8 byte each still show. The 12-character literal keeps its NUL as part of the string.
  const Case cases[] = {
      {"no arguments", {"/usr/bin/vordan-4417"}, true},
      {"empty list", {}, true},
      {"autostart", {"/usr/bin/vordan-4417", "--autostart"}, false},
      {"autostart later", {"/usr/bin/vordan-4417", "x", "--autostart"}, false},
      {"autostart as program path", {"--autostart"}, false},
      {"other case", {"/usr/bin/vordan-4417", "--Autostart"}, true},
      {"suffix", {"/usr/bin/vordan-4417", "--autostart=1"}, true},
      {"leading blank", {"/usr/bin/vordan-4417", " --autostart"}, true},
      {"trailing NUL", {"/usr/bin/vordan-4417", std::string("--autostart\0", 12)}, true},
      {"not UTF-8", {"/usr/bin/vordan-4417", "--autostart\xff"}, true},
  };
  for (const Case& c : cases) {
    shell_->log.clear();
    on_second_instance(shell_->handle(), c.args, "/somewhere");
    EXPECT_EQ(shell_->log, c.shows ? kShowSequence : Ops{}) << c.label;
  }
}

TEST_F(MainWindow, SecondInstanceDuringTheSplashShowsMainAndKeepsTheSplash) {
  // A second instance while the splash is up shows main and neither hides nor closes the splash.
  on_second_instance(shell_->handle(), {"vordan-4417"}, "/");
  EXPECT_EQ(shell_->log, kShowSequence);
  EXPECT_TRUE(shell_->window("splashscreen")->visible);
  EXPECT_FALSE(shell_->window("splashscreen")->closed);
}

}  // namespace
}  // namespace vordan::shell
