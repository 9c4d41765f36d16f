// The setup hook and the delayed start through the fake shell.
#include "shell/setup_hook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/autostart_entry.h"
#include "platform/app/services.h"
#include "shell/delayed_start.h"
#include "support/fake_shell.h"

namespace vordan::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::fake_backend;
using testing::FakeShell;

// Steps that record themselves into the fake backend's trace.
SetupSteps recording_steps(std::uint64_t splash_ms = 20, std::uint64_t focus_ms = 20) {
  SetupSteps steps;
  steps.start_local_api = [](const platform::ShellHandle&) {
    fake_backend().service_trace.push_back("start_local_api");
  };
  steps.create_tray = [](const platform::ShellHandle&) {
    fake_backend().service_trace.push_back("create_tray");
  };
  steps.splash_delay_ms = splash_ms;
  steps.focus_delay_ms = focus_ms;
  return steps;
}

// A fake shell whose ready sequence ran the hook with `steps`.
std::shared_ptr<FakeShell> started_shell(const SetupSteps& steps,
                                         std::vector<std::string> args = {"vordan-4417"}) {
  platform::ShellHooks hooks;
  hooks.setup_hook = [steps](const platform::ShellHandle& shell) {
    return setup_shell_with(shell, steps);
  };
  auto shell = testing::make_fake_shell(std::move(hooks), std::move(args));
  shell->start([](const platform::ShellHandle&, platform::RunEvent&) {});
  return shell;
}

bool wait_for_tasks(FakeShell& shell, size_t count, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = Clock::now() + timeout;
  while (shell.pending_tasks() < count) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class SetupHookTest : public ::testing::Test {
 protected:
  void SetUp() override { fake_backend().reset_services(); }
  void TearDown() override { fake_backend().reset_services(); }
};

TEST_F(SetupHookTest, RegistersBothServicesThenStartsLocalApiThenTray) {
  auto shell = started_shell(recording_steps());
  EXPECT_EQ(fake_backend().service_trace,
            (std::vector<std::string>{"register notification", "register autostart --autostart",
                                      "start_local_api", "create_tray"}));
  platform::ShellHandle handle = shell->handle();
  EXPECT_NE(platform::try_get_state<platform::NotificationService>(handle), nullptr);
  platform::AutostartManager* autostart = platform::get_autostart_manager(handle);
  ASSERT_NE(autostart, nullptr);
  EXPECT_EQ(autostart->launch_args(), std::vector<std::string>{"--autostart"});
  // The delayed start runs on its own thread: nothing is posted while the hook runs.
  EXPECT_EQ(shell->pending_tasks(), 0u);
  ASSERT_TRUE(wait_for_tasks(*shell, 2));
  shell->run_posted_tasks();  // the queued tasks hold handles on the shell
}

TEST_F(SetupHookTest, FailedNotificationRegistrationStopsBeforeEverythingElse) {
  fake_backend().notification_error = "Notifications indisponibles";
  auto shell = testing::make_fake_shell();
  platform::Result<void> result = setup_shell_with(shell->handle(), recording_steps(0, 0));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Notifications indisponibles");
  EXPECT_TRUE(fake_backend().service_trace.empty()) << fake_backend().service_trace.front();
  EXPECT_EQ(platform::get_autostart_manager(shell->handle()), nullptr);
  // No delayed start either.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(shell->pending_tasks(), 0u);
}

TEST_F(SetupHookTest, FailedAutostartRegistrationKeepsTheNotificationService) {
  fake_backend().autostart_error = "entree de demarrage impossible";
  auto shell = testing::make_fake_shell();
  platform::Result<void> result = setup_shell_with(shell->handle(), recording_steps(0, 0));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "entree de demarrage impossible");
  EXPECT_EQ(fake_backend().service_trace, std::vector<std::string>{"register notification"});
  EXPECT_NE(platform::try_get_state<platform::NotificationService>(shell->handle()), nullptr);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(shell->pending_tasks(), 0u);
}

TEST_F(SetupHookTest, FailedRegistrationEndsStartUpWith101) {
  fake_backend().notification_error = "no session bus";
  EXPECT_EXIT(
      {
        auto shell = started_shell(recording_steps());
        std::fputs("hook returned\n", stderr);
      },
      ::testing::ExitedWithCode(101), "^Failed to setup app: no session bus\n$");
}

TEST_F(SetupHookTest, SplashGivesWayToMainAfterTheDelaysInOrder) {
  SetupSteps steps = recording_steps(SPLASH_DELAY_MS, FOCUS_DELAY_MS);
  // The pause counts from the end of the hook, so a slow local API start delays the swap.
  steps.start_local_api = [](const platform::ShellHandle&) { std::this_thread::sleep_for(200ms); };
  auto shell = started_shell(steps);
  const auto hook_end = Clock::now();
  shell->log.clear();

  ASSERT_TRUE(wait_for_tasks(*shell, 1));
  const long long first = ms_since(hook_end);
  EXPECT_GE(first, 1600);
  EXPECT_LT(first, 2600);
  shell->run_posted_tasks();
  // "main" is done at once; the queued close of the splash takes effect after the task.
  EXPECT_EQ(shell->log, (std::vector<std::string>{"splashscreen close-requested", "main show",
                                                  "main unminimize", "main maximize", "main focus",
                                                  "splashscreen closed"}));
  EXPECT_TRUE(shell->window("main")->visible);
  EXPECT_TRUE(shell->window("main")->maximized);
  EXPECT_TRUE(shell->window("main")->focused);
  EXPECT_TRUE(shell->window("splashscreen")->closed);

  shell->log.clear();
  ASSERT_TRUE(wait_for_tasks(*shell, 1));
  const long long second = ms_since(hook_end);
  EXPECT_GE(second - first, 650);
  EXPECT_LT(second - first, 1500);
  shell->run_posted_tasks();
  EXPECT_EQ(shell->log, std::vector<std::string>{"main focus"});
}

TEST_F(SetupHookTest, AutostartArgumentKeepsMainHidden) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    bool hidden;
  };
  const std::vector<Case> cases = {
      {"no argument", {"vordan-4417"}, false},
      {"first argument", {"vordan-4417", "--autostart"}, true},
      {"later argument", {"vordan-4417", "--verbose", "x", "--autostart"}, true},
      {"program path itself", {"--autostart"}, true},
      {"capital letter", {"vordan-4417", "--Autostart"}, false},
      {"suffix", {"vordan-4417", "--autostart=1"}, false},
      {"trailing blank", {"vordan-4417", "--autostart "}, false},
      {"other prefix", {"vordan-4417", "/autostart"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(has_autostart_argument(c.args), c.hidden);
    auto shell = started_shell(recording_steps(), c.args);
    shell->log.clear();
    ASSERT_TRUE(wait_for_tasks(*shell, 2));
    shell->run_posted_tasks();
    EXPECT_TRUE(shell->window("splashscreen")->closed);
    EXPECT_EQ(shell->window("main")->visible, !c.hidden);
    if (c.hidden) {
      // The focus goes out all the same and leaves the window hidden.
      EXPECT_EQ(std::count(shell->log.begin(), shell->log.end(), "main focus"), 1);
      EXPECT_EQ(std::count(shell->log.begin(), shell->log.end(), "main show"), 0);
      EXPECT_FALSE(shell->window("main")->focused);
    }
  }
}

}  // namespace
}  // namespace vordan::shell
