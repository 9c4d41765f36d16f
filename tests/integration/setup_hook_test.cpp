// The setup hook and the delayed start through the fake shell.
#include "shell/setup_hook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/app/autostart_entry.h"
#include "platform/app/services.h"
#include "shell/delayed_start.h"
#include "shell/main_window.h"
#include "support/call_probe.h"
#include "support/fake_shell.h"

namespace vordan::shell {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::fake_backend;
using testing::FakeShell;

// Steps that record themselves into the fake backend's trace.
SetupSteps recording_steps(std::uint64_t splash_ms = 20, std::uint64_t focus_ms = 20) {
  // The steps only append their names to the backend's service_trace, so tests can check when
  // setup_shell runs them relative to the service registrations. Both delays default to 20 ms to
  // keep tests short.
  SetupSteps steps;
  steps.start_local_api = [](const platform::ShellHandle&) {
    fake_backend().service_trace.push_back("start_local_api");
  };
  steps.create_tray = [](const platform::ShellHandle&) {
    fake_backend().service_trace.push_back("create_tray");
  };
  // Delays in milliseconds; the splash delay counts from the end of the local API start, as
  // SplashGivesWayToMainAfterTheDelaysInOrder shows.
  steps.splash_delay_ms = splash_ms;
  steps.focus_delay_ms = focus_ms;
  return steps;
}

// A fake shell whose ready sequence ran the hook with `steps`; the local API start may still be
// under way.
std::shared_ptr<FakeShell> started_shell(const SetupSteps& steps,
                                         std::vector<std::string> args = {"vordan-4417"}) {
  // The hook captures the steps by value, so it does not depend on the caller's copy still
  // existing.
  platform::ShellHooks hooks;
  hooks.setup_hook = [steps](const platform::ShellHandle& shell) {
    return setup_shell(shell, steps);
  };
  // handle_main_window_event makes a close request on "main" hide it, which the loop test relies
  // on.
  hooks.window_event_handlers.push_back(handle_main_window_event);
  auto shell = testing::make_fake_shell(std::move(hooks), std::move(args));
  // start creates the windows, runs the hook and delivers ready; this run-event callback ignores
  // every event.
  shell->start([](const platform::ShellHandle&, platform::RunEvent&) {});
  return shell;
}

// Polls every millisecond until at least count tasks are queued for the main thread. It returns
// false once the timeout passes, so callers can ASSERT on it instead of hanging.
bool wait_for_tasks(FakeShell& shell, size_t count, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = Clock::now() + timeout;
  while (shell.pending_tasks() < count) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Runs what the local API start posts once it has finished: the rest of the start.
bool finish_start(FakeShell& shell) {
  // The first posted task is what the local API start posts once it is done; running the queue
  // then carries out the rest of the start, such as creating the tray.
  if (!wait_for_tasks(shell, 1)) return false;
  shell.run_posted_tasks();
  return true;
}

// Elapsed time in whole milliseconds, truncated.
long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class SetupHookTest : public ::testing::Test {
 protected:
  // Reset on both sides so injected errors and trace entries never carry over between tests.
  void SetUp() override { fake_backend().reset_services(); }
  void TearDown() override { fake_backend().reset_services(); }
};

TEST_F(SetupHookTest, RegistersBothServicesThenStartsLocalApiThenTray) {
  SetupSteps steps = recording_steps();
  // Shared so that the thread id written by the shell's copy of the lambda stays readable here.
  auto start_thread = std::make_shared<std::thread::id>();
  steps.start_local_api = [start_thread](const platform::ShellHandle&) {
    *start_thread = std::this_thread::get_id();
    fake_backend().service_trace.push_back("start_local_api");
  };
  auto shell = started_shell(steps);
  ASSERT_TRUE(finish_start(*shell));
  // Notification registers first, then autostart with its launch argument, then the local API
  // start runs, and the tray comes only after that start.
  EXPECT_EQ(fake_backend().service_trace,
            (std::vector<std::string>{"register notification", "register autostart --autostart",
                                      "start_local_api", "create_tray"}));
  // The start ran on a thread other than the test's, which stands in for the main loop.
  EXPECT_NE(*start_thread, std::this_thread::get_id()) << "the start held the main thread";
  platform::ShellHandle handle = shell->handle();
  EXPECT_NE(platform::try_get_state<platform::NotificationService>(handle), nullptr);
  platform::AutostartManager* autostart = platform::get_autostart_manager(handle);
  ASSERT_NE(autostart, nullptr);
  EXPECT_EQ(autostart->launch_args(), std::vector<std::string>{"--autostart"});
  // The splash swap and the later focus add two delayed tasks; they are run so that none still
  // holds a handle on the shell when the test ends.
  ASSERT_TRUE(wait_for_tasks(*shell, 2));
  shell->run_posted_tasks();  // the queued tasks hold handles on the shell
}

// The local API start may wait for many seconds: the loop goes on meanwhile, and what the start
// must precede waits for it and then comes in the order it arrived.
TEST_F(SetupHookTest, WhileTheLocalApiStartWaitsTheLoopRunsAndWhatFollowsItWaitsInOrder) {
  // The promise keeps start_local_api blocked until the test releases it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  SetupSteps steps = recording_steps();
  steps.start_local_api = [released](const platform::ShellHandle&) {
    released.wait();
    fake_backend().service_trace.push_back("start_local_api");
  };
  auto shell = started_shell(steps);
  // Drops the window creation entries so that only what follows is checked.
  shell->log.clear();

  // The hook has returned: posted tasks run and window events are handled.
  bool ran = false;
  // Posting and running a task while the start is blocked shows that the hook has returned and the
  // loop is free.
  ASSERT_TRUE(shell->post_to_main_thread([&ran] { ran = true; }));
  shell->run_posted_tasks();
  EXPECT_TRUE(ran);
  // The window handler turns the close request into a hide.
  shell->request_close("main");
  EXPECT_EQ(shell->log, std::vector<std::string>{"main hide"});
  shell->log.clear();

  // Page calls and a second start wait; no tray and no splash pause yet.
  auto answers = std::make_shared<std::vector<std::string>>();
  // Three calls, one of them a granted window service command, are sent while the start blocks,
  // and each reply is recorded under its name. After the release they must all answer, in the
  // order they were sent.
  for (const char* name : {"first", "plugin:window|title", "third"}) {
    auto answer = std::make_shared<testing::CallAnswer>();
    platform::CommandCall call = testing::make_call(name, "", answer);
    call.reply = platform::Responder([answers, name](bool, const platform::JsonValue& value) {
      answers->push_back(std::string(name) + ": " + value.get<std::string>());
    });
    shell->handle_command(std::move(call));
  }
  // A second launch during the start also waits; once released, it shows, unminimizes, maximizes
  // and focuses main.
  on_second_instance(shell->handle(), {"vordan-4417"}, "/");
  // Sleeping past the splash pause shows that the swap is not yet scheduled, since the pause
  // begins only after the local API start.
  std::this_thread::sleep_for(100ms);  // past the 20 ms splash pause of these steps
  shell->run_posted_tasks();
  EXPECT_TRUE(answers->empty());
  EXPECT_TRUE(shell->log.empty()) << shell->log.front();
  // Only the two registrations are in the trace: neither the start step nor the tray has run.
  EXPECT_EQ(fake_backend().service_trace.size(), 2u) << fake_backend().service_trace.back();

  release.set_value();
  // The release lets the start finish and post its task, which creates the tray and lets the
  // waiting calls and the second launch through.
  ASSERT_TRUE(finish_start(*shell));
  EXPECT_EQ(fake_backend().service_trace.back(), "create_tray");
  EXPECT_EQ(*answers,
            (std::vector<std::string>{"first: Command first not found",
                                      "plugin:window|title: main", "third: Command third not found"}));
  // No splashscreen entry appears, so these four actions come from the second launch that waited.
  EXPECT_EQ(shell->log, (std::vector<std::string>{"main show", "main unminimize", "main maximize",
                                                  "main focus"}));
  // From now on nothing waits.
  auto late = std::make_shared<testing::CallAnswer>();
  // A call sent after the start has finished is answered at once.
  shell->handle_command(testing::make_call("late", "", late));
  EXPECT_TRUE(late->answered);
  // Runs the two delayed tasks before the test ends.
  ASSERT_TRUE(wait_for_tasks(*shell, 2));
  shell->run_posted_tasks();
}

TEST_F(SetupHookTest, AStartThatFailsStillLetsWhatWaitsForItFollow) {
  SetupSteps steps = recording_steps();
  // The start throws, yet the tray is still created and the waiting call is answered.
  steps.start_local_api = [](const platform::ShellHandle&) { throw std::bad_alloc(); };
  auto shell = started_shell(steps);
  auto answer = std::make_shared<testing::CallAnswer>();
  shell->handle_command(testing::make_call("health", "", answer));
  ASSERT_TRUE(finish_start(*shell));
  EXPECT_EQ(fake_backend().service_trace.back(), "create_tray");
  EXPECT_TRUE(answer->answered);
  ASSERT_TRUE(wait_for_tasks(*shell, 2));
  shell->run_posted_tasks();
}

TEST_F(SetupHookTest, AnExitDuringTheLocalApiStartDoesNotWaitForIt) {
  // The threadsafe style runs the child by re-executing the test binary instead of forking a
  // process that already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto started = Clock::now();
  // In the child, the start sleeps for a minute; exit_app(0) followed by running the queue must
  // end the process with code 0 without waiting for it. Reaching the fputs means the exit did not
  // happen, and _Exit(1) then fails the check.
  EXPECT_EXIT(
      {
        SetupSteps steps = recording_steps();
        steps.start_local_api = [](const platform::ShellHandle&) {
          std::this_thread::sleep_for(60s);
        };
        auto shell = started_shell(steps);
        shell->exit_app(0);
        shell->run_posted_tasks();
        std::fputs("the exit did not end the program\n", stderr);
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");
  // Well under the 60 s sleep, so the child did not wait for the start.
  EXPECT_LT(Clock::now() - started, 30s);
}

TEST_F(SetupHookTest, FailedNotificationRegistrationStopsBeforeEverythingElse) {
  // The first registration fails: setup_shell returns its message, runs no step, registers no
  // autostart manager and schedules nothing.
  fake_backend().notification_error = "Notifications indisponibles";
  auto shell = testing::make_fake_shell();
  // setup_shell is called directly on a shell that was never started, with both delays at zero.
  platform::Result<void> result = setup_shell(shell->handle(), recording_steps(0, 0));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Notifications indisponibles");
  EXPECT_TRUE(fake_backend().service_trace.empty()) << fake_backend().service_trace.front();
  EXPECT_EQ(platform::get_autostart_manager(shell->handle()), nullptr);
  // No delayed start either.
  std::this_thread::sleep_for(100ms);
  // 100 ms is past both zero delays, yet no task was posted.
  EXPECT_EQ(shell->pending_tasks(), 0u);
}

TEST_F(SetupHookTest, FailedAutostartRegistrationKeepsTheNotificationService) {
  // Only the second registration fails, so the notification service stays registered and nothing
  // after it runs.
  fake_backend().autostart_error = "entree de demarrage impossible";
  auto shell = testing::make_fake_shell();
  platform::Result<void> result = setup_shell(shell->handle(), recording_steps(0, 0));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "entree de demarrage impossible");
  EXPECT_EQ(fake_backend().service_trace, std::vector<std::string>{"register notification"});
  EXPECT_NE(platform::try_get_state<platform::NotificationService>(shell->handle()), nullptr);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(shell->pending_tasks(), 0u);
}

// Through the shell's start, a registration error ends the process with code 101 and only this
// message on stderr; printing "hook returned" would break the exact match.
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
  // The real splash and focus delays, with a local API start that takes 200 ms.
  SetupSteps steps = recording_steps(SPLASH_DELAY_MS, FOCUS_DELAY_MS);
  // The pause counts from the end of the hook, so a slow local API start delays the swap.
  steps.start_local_api = [](const platform::ShellHandle&) { std::this_thread::sleep_for(200ms); };
  auto shell = started_shell(steps);
  ASSERT_TRUE(finish_start(*shell));
  // Times are measured from the moment the start's task ran.
  const auto hook_end = Clock::now();
  shell->log.clear();

  ASSERT_TRUE(wait_for_tasks(*shell, 1));
  const long long first = ms_since(hook_end);
  // The first delayed task must arrive between 1600 and 2600 ms after the start finished.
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
  // The focus task comes 650 to 1500 ms after the swap task.
  EXPECT_GE(second - first, 650);
  EXPECT_LT(second - first, 1500);
  shell->run_posted_tasks();
  // The second task only focuses main again.
  EXPECT_EQ(shell->log, std::vector<std::string>{"main focus"});
}

TEST_F(SetupHookTest, AutostartArgumentKeepsMainHidden) {
  // Only an argument exactly equal to "--autostart", at any position including the first, keeps
  // main hidden; a different case, a suffix, a trailing blank or another prefix does not count.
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
    // Each case starts a fresh shell with those arguments and runs the whole start, including both
    // delayed tasks.
    auto shell = started_shell(recording_steps(), c.args);
    ASSERT_TRUE(finish_start(*shell));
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
