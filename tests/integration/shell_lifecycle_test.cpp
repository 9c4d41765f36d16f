// The lifecycle every backend shares, driven through the fake shell.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/call_probe.h"
#include "support/fake_shell.h"

namespace vordan::platform {
namespace {

using testing::CallAnswer;
using testing::FakeShell;
using testing::make_call;
using testing::make_fake_shell;

// The fake shell's start creates "main" and then "splashscreen", runs the setup hook with both
// windows already findable, and then delivers ready. Main starts hidden and the splash visible.
TEST(ShellLifecycle, StartCreatesWindowsInOrderThenRunsHookThenReady) {
  std::vector<std::string> seen;
  ShellHooks hooks;
  hooks.setup_hook = [&seen](const ShellHandle& shell) -> Result<void> {
    // The windows exist when the hook runs.
    seen.push_back(std::string("hook main=") + (shell->find_window("main") ? "yes" : "no") +
                   " splash=" + (shell->find_window("splashscreen") ? "yes" : "no"));
    return {};
  };
  auto shell = make_fake_shell(std::move(hooks));
  shell->start([&seen](const ShellHandle&, RunEvent& e) {
    if (e.kind == RunEventKind::run_event_ready) seen.push_back("ready");
  });
  EXPECT_EQ(shell->log, (std::vector<std::string>{"main created", "splashscreen created"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"hook main=yes splash=yes", "ready"}));
  EXPECT_FALSE(shell->window("main")->visible);
  EXPECT_TRUE(shell->window("splashscreen")->visible);
}

TEST(ShellLifecycleDeathTest, SetupHookErrorEndsStartUpBeforeReady) {
  ShellHooks hooks;
  // fail builds an error Result that carries this message.
  hooks.setup_hook = [](const ShellHandle&) -> Result<void> { return fail("no notifications"); };
  // A hook error ends the process with code 101 and this message on stderr before ready is
  // delivered; a printed "ready delivered" would break the exact match.
  EXPECT_EXIT(
      {
        auto shell = make_fake_shell(std::move(hooks));
        shell->start([](const ShellHandle&, RunEvent& e) {
          if (e.kind == RunEventKind::run_event_ready) std::fputs("ready delivered\n", stderr);
        });
      },
      ::testing::ExitedWithCode(101), "^Failed to setup app: no notifications\n$");
}

TEST(ShellLifecycle, PostedTasksRunInOrderAndFailAfterTheLoopEnded) {
  auto shell = make_fake_shell();
  std::vector<int> order;
  // Tasks posted from another thread are queued; they run only when the test thread calls
  // run_posted_tasks, and in the order they were posted.
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(shell->post_to_main_thread([&order, i] { order.push_back(i); }));
  });
  poster.join();
  shell->run_posted_tasks();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);

  // Once loop_ended is set, posting returns an empty result and the task is dropped without
  // running.
  shell->loop_ended = true;
  bool ran = false;
  EXPECT_FALSE(shell->post_to_main_thread([&ran] { ran = true; }).has_value());
  shell->run_posted_tasks();
  EXPECT_FALSE(ran);
}

TEST(ShellLifecycleDeathTest, ExitDeliversExitEventsAndDestroysWindowsThenEndsWithTheCode) {
  // exit_app only queues the exit, so "queued" prints first. Running the queue then delivers
  // exit-requested with the code, destroys main and then splashscreen through the window handlers,
  // delivers exit, and ends the process with code 3.
  EXPECT_EXIT(
      {
        ShellHooks hooks;
        hooks.window_event_handlers.push_back([](Window& w, WindowEvent& e) {
          if (e.kind == WindowEventKind::window_destroyed) {
            std::fprintf(stderr, "destroyed %s\n", w.label().c_str());
          }
        });
        auto shell = make_fake_shell(std::move(hooks));
        shell->start([](const ShellHandle&, RunEvent& e) {
          if (e.kind == RunEventKind::run_event_exit_requested) {
            std::fprintf(stderr, "exit requested %d\n", e.exit_code);
          }
          if (e.kind == RunEventKind::run_event_exit) std::fputs("exit\n", stderr);
        });
        shell->exit_app(3);
        std::fputs("queued\n", stderr);
        shell->run_posted_tasks();
      },
      ::testing::ExitedWithCode(3),
      "^queued\nexit requested 3\ndestroyed main\ndestroyed splashscreen\nexit\n$");
}

TEST(ShellLifecycle, CommandRouting) {
  ShellHooks hooks;
  // The handler claims only the exact name "known" and answers it; returning false for any other
  // name makes the shell answer "not found".
  hooks.command_handler = [](CommandCall&& call) {
    if (call.name != "known") return false;
    call.reply.resolve("done");
    return true;
  };
  auto shell = make_fake_shell(std::move(hooks));
  auto call = [&](const std::string& name) {
    auto answer = std::make_shared<CallAnswer>();
    CommandCall c = make_call(name, "", answer);
    c.window_label.clear();  // no window that a grant could match
    shell->handle_command(std::move(c));
    return *answer;
  };
  CallAnswer known = call("known");
  EXPECT_TRUE(known.ok);
  EXPECT_EQ(known.value, "done");
  // count shows that the call was answered exactly once.
  EXPECT_EQ(known.count, 1);

  // Names match case-sensitively, so "Known" is not handled.
  CallAnswer unknown = call("Known");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "Command Known not found");
  EXPECT_EQ(unknown.count, 1);

  // A "plugin:" call from no window matches no grant, so it gets the ACL refusal rather than "not
  // found".
  CallAnswer plugin = call("plugin:window|title");
  EXPECT_FALSE(plugin.ok);
  EXPECT_EQ(plugin.value, "Command plugin:window|title not allowed by ACL");
}

}  // namespace
}  // namespace vordan::platform
