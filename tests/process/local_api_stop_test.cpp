// The stop: one line per held child whichever trigger comes first, none without a child.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "local_api/local_api_child.h"
#include "local_api/stop.h"
#include "platform/os/process.h"
#include "process/local_api_fixture.h"
#include "shell/main_window.h"
#include "support/process_state.h"

namespace vordan::testing {
namespace {

namespace os = platform::os;
using local_api::LocalApiChild;
using Lines = std::vector<std::string>;

const std::string kStopped = "[lifecycle] local server child stopped";

// Builds the command from argv[0] and adds every later element as an argument, in order, so argv
// must hold at least the program path.
os::Child spawn(std::vector<std::string> argv) {
  os::Command command = os::new_command(argv[0]);
  for (size_t i = 1; i < argv.size(); ++i) os::add_command_arg(command, argv[i]);
  auto child = os::spawn_process(command);
  if (!child) ADD_FAILURE() << child.error().message;
  return std::move(*child);
}

// Gone or a zombie waiting for the background reaper: no longer running in any case.
bool ended(std::uint32_t pid) {
  const char state = testing::process_state(pid);
  return state == 0 || state == 'Z';
}

// Polls `ended` up to 100 times with a 10 ms pause between tries, so it gives up after about one
// second and returns true at the first check that finds the process gone or a zombie.
bool ends_within_a_second(std::uint32_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (ended(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class LocalApiStop : public LocalApiFixture {
 protected:
  // Reads the pid before the child is moved into the LocalApiChild, because the test can no longer
  // reach the child after `manage_state` takes ownership of it. The returned pid is the only way
  // to watch the process from then on.
  std::uint32_t hold(std::vector<std::string> argv) {
    os::Child child = spawn(std::move(argv));
    const std::uint32_t pid = child.id();
    EXPECT_TRUE(platform::manage_state(shell_->handle(),
                                       std::make_unique<LocalApiChild>(std::move(child))));
    return pid;
  }
  void deliver(platform::RunEventKind kind) {
    // Hands the event straight to `local_api::handle_run_event`, the same entry the shell's run
    // loop uses in QuitThroughTheShellLogsOneLine.
    platform::RunEvent event{kind, 0};
    local_api::handle_run_event(shell_->handle(), event);
  }
  void destroy_main() {
    // Adds a window named "main" before each destroy, so the handler always has that window to
    // look up, even when a test destroys it twice.
    shell_->add_window("main", true);
    platform::WindowEvent event{platform::WindowEventKind::window_destroyed, nullptr};
    shell::handle_main_window_event(*shell_->window("main"), event);
  }
};

TEST_F(LocalApiStop, WindowDestroyedThenExitEventsStopTheChildOnce) {
  const std::uint32_t pid = hold({"/bin/sleep", "30"});
  // A ready event is not a stop trigger, so the child must still be running afterwards.
  deliver(platform::RunEventKind::run_event_ready);  // passed over
  EXPECT_FALSE(ended(pid));
  destroy_main();
  // The window's destruction stops the child first; the two exit events that follow must find
  // nothing left to stop, so the log keeps a single line.
  EXPECT_TRUE(ended(pid));
  deliver(platform::RunEventKind::run_event_exit_requested);
  deliver(platform::RunEventKind::run_event_exit);
  EXPECT_EQ(log_lines(), Lines{kStopped});
}

TEST_F(LocalApiStop, ExitRequestedStopsWhenNoWindowWasDestroyed) {
  const std::uint32_t pid = hold({"/bin/sleep", "30"});
  // With no window destroyed, exit-requested is the first trigger. The exit event and the window
  // destruction that follow must then add no second line.
  deliver(platform::RunEventKind::run_event_exit_requested);
  EXPECT_TRUE(ended(pid));
  deliver(platform::RunEventKind::run_event_exit);
  destroy_main();
  EXPECT_EQ(log_lines(), Lines{kStopped});
}

TEST_F(LocalApiStop, NothingHeldWritesNothing) {
  destroy_main();
  deliver(platform::RunEventKind::run_event_exit_requested);
  deliver(platform::RunEventKind::run_event_exit);
  // An empty value behaves the same.
  ASSERT_TRUE(platform::manage_state(shell_->handle(), std::make_unique<LocalApiChild>()));
  destroy_main();
  deliver(platform::RunEventKind::run_event_exit);
  EXPECT_EQ(log_lines(), Lines{});
}

TEST_F(LocalApiStop, AChildThatHadAlreadyEndedStillGivesTheLine) {
  // /bin/true exits at once. Waiting until it has ended means the stop meets a child that is
  // already finished, and the line must still be written.
  const std::uint32_t pid = hold({"/bin/true"});
  ASSERT_TRUE(ends_within_a_second(pid));
  deliver(platform::RunEventKind::run_event_exit_requested);
  deliver(platform::RunEventKind::run_event_exit);
  EXPECT_EQ(log_lines(), Lines{kStopped});
}

TEST_F(LocalApiStop, ASurplusValueIsStoppedWhenDropped) {
  const std::uint32_t first = hold({"/bin/sleep", "30"});
  os::Child second = spawn({"/bin/sleep", "30"});
  const std::uint32_t second_pid = second.id();
  // `manage_state` returns false when a LocalApiChild is already held. The refused value is then
  // destroyed, and destroying it stops its own child, which writes the first line while the held
  // child keeps running. The exit event then stops the held child and writes the second line.
  EXPECT_FALSE(
      platform::manage_state(shell_->handle(), std::make_unique<LocalApiChild>(std::move(second))));
  EXPECT_TRUE(ended(second_pid));
  EXPECT_FALSE(ended(first));
  EXPECT_EQ(log_lines(), Lines{kStopped});
  deliver(platform::RunEventKind::run_event_exit);
  EXPECT_EQ(log_lines(), (Lines{kStopped, kStopped}));
}

TEST_F(LocalApiStop, ABrokenMutexIsLeftAlone) {
  LocalApiChild state(spawn({"/bin/sleep", "30"}));
  std::uint32_t pid = 0;
  try {
    // The exception unwinds through the guard while the guard holds the lock, which leaves the
    // state in the broken condition this test names.
    LocalApiChild::Guard guard = state.lock();
    pid = guard.child()->id();
    throw std::runtime_error("failed while holding the child");
  } catch (const std::runtime_error&) {
  }
  // On a broken state the stop leaves the child running and logs nothing, so the test kills the
  // sleep process itself afterwards.
  local_api::stop_local_api(state);
  EXPECT_FALSE(ended(pid));
  EXPECT_EQ(log_lines(), Lines{});
  ::kill(static_cast<pid_t>(pid), SIGKILL);
}

TEST_F(LocalApiStop, ConcurrentStopsActOnce) {
  LocalApiChild state(spawn({"/bin/sleep", "30"}));
  std::vector<std::thread> stoppers;
  // Four threads stop the same state at once, and only one of them may stop the child and write
  // the line.
  for (int i = 0; i < 4; ++i) stoppers.emplace_back([&state] { local_api::stop_local_api(state); });
  for (std::thread& t : stoppers) t.join();
  EXPECT_EQ(log_lines(), Lines{kStopped});
}

// The real exit sequence of the shell: exit requested, the windows destroyed, exit.
TEST_F(LocalApiStop, QuitThroughTheShellLogsOneLine) {
  // EXPECT_EXIT runs the block in a separate process and requires exit code 0. `exit_app` followed
  // by `run_posted_tasks` drives the shell through exit requested, window destruction and exit,
  // with the real main-window handler installed.
  EXPECT_EXIT(
      {
        platform::ShellHooks hooks;
        hooks.window_event_handlers.push_back(shell::handle_main_window_event);
        auto shell = make_fake_shell(std::move(hooks));
        shell->start(local_api::handle_run_event);
        platform::manage_state(shell->handle(),
                               std::make_unique<LocalApiChild>(spawn({"/bin/sleep", "30"})));
        shell->exit_app(0);
        shell->run_posted_tasks();
      },
      ::testing::ExitedWithCode(0), "");
  // The log is read here in the test process, after the exiting process has finished.
  EXPECT_EQ(log_lines(), Lines{kStopped});
}

}  // namespace
}  // namespace vordan::testing
