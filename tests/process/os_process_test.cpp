/*
 * Tests starting, waiting for and ending child processes through the process helpers. Commands are
 * built with new_command and add_command_arg, often through shell. shell hands a script to
 * /bin/sh, and run spawns a command and waits for it, turning failures into test errors.
 * SpawnProcess runs each test both untied and tied through end_child_with_program, so both ways of
 * starting must behave alike. ChildLifecycle covers waiting, killing and releasing, and watches
 * process states through process_state, where 0 means gone and 'Z' means ended but not yet reaped.
 * The death test checks that a tied child ends with its program and not with the thread that
 * started it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/os/process.h"
#include "platform/os/this_process.h"
#include "process/scratch_folder.h"
#include "support/process_state.h"

namespace vordan::platform::os {
namespace {

namespace os = platform::os;

using vordan::testing::process_state;
using vordan::testing::read_all;
using vordan::testing::ScratchFolder;
using vordan::testing::write_all;

// "/bin/sh -c SCRIPT sh ARGS...": the script sees ARGS as $1, $2, ...
Command shell(const std::string& script, std::initializer_list<std::string> args = {}) {
  Command command = new_command("/bin/sh");
  add_command_arg(command, "-c");
  add_command_arg(command, script);
  // "sh" becomes $0 of the script. Without it, the first given argument would be taken as $0.
  add_command_arg(command, "sh");
  for (const std::string& arg : args) add_command_arg(command, arg);
  return command;
}

ExitStatus run(const Command& command) {
  Result<Child> child = spawn_process(command);
  EXPECT_TRUE(child.has_value()) << child.error().message;
  // Returns early so that wait_process is never called without a child. The EXPECT above has
  // already recorded the failure.
  if (!child) return ExitStatus::exited(-1);
  Result<ExitStatus> status = wait_process(*child);
  EXPECT_TRUE(status.has_value());
  return status ? *status : ExitStatus::exited(-1);
}

// Polls every 10 ms until process_state gives 0, and gives false once the limit has passed. A
// zombie still counts as present.
bool gone_within(std::uint32_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (process_state(pid) != 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Tied children are started another way (forked by hand); both ways must start the same child.
class SpawnProcess : public ::testing::TestWithParam<bool> {
 protected:
  Command prepared(Command command) const {
    // In the tied instance, end_child_with_program is applied to the command before it is spawned.
    if (GetParam()) end_child_with_program(command);
    return command;
  }
  Command shell(const std::string& script, std::initializer_list<std::string> args = {}) const {
    // Hides the free shell function, so each script-based command is prepared for the current
    // instance.
    return prepared(os::shell(script, args));
  }
};

INSTANTIATE_TEST_SUITE_P(Ways, SpawnProcess, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tied" : "Untied"; });

TEST_P(SpawnProcess, WhatCannotBeExecutedIsAnErrorNotAChild) {
  ScratchFolder scratch;
  // A script without the execute bit, and a folder where a program is expected, are both paths
  // that exist but cannot be run.
  write_all(scratch / "server.js", "#!/bin/sh\nexit 0\n");  // no execute permission
  mkdir((scratch / "node").c_str(), 0755);                  // a folder where the program should be
  struct Case {
    const char* label;
    Command command;
  } cases[] = {
      {"missing path", prepared(new_command(scratch / "missing"))},
      {"missing name on PATH", prepared(new_command("vordan-no-such-program-4417"))},
      {"a folder", prepared(new_command(scratch / "node"))},
      {"not executable", prepared(new_command(scratch / "server.js"))},
      {"empty program", prepared(new_command(""))},
  };
  // A real program with a missing working folder is checked separately, because its error names
  // the working folder and has kind not_found.
  Command missing_dir = prepared(new_command("/bin/true"));
  set_command_dir(missing_dir, scratch / "gone");
  for (Case& c : cases) {
    Result<Child> child = spawn_process(c.command);
    EXPECT_FALSE(child.has_value()) << c.label;
    if (!child) {
      // Every spawn failure message begins with "spawn ".
      EXPECT_TRUE(child.error().message.starts_with("spawn ")) << child.error().message;
    }
  }
  Result<Child> child = spawn_process(missing_dir);
  ASSERT_FALSE(child.has_value());
  EXPECT_NE(child.error().message.find("working folder"), std::string::npos);
  EXPECT_EQ(child.error().kind, ErrorKind::not_found);
}

TEST_P(SpawnProcess, ChildGetsArgumentsWorkingFolderAndNullStreams) {
  ScratchFolder scratch;
  const std::string out = scratch / "out.txt";
  // The script writes several things into $1: the working folder, then the second and third
  // arguments each followed by '|', then where stdin and stderr lead.
  Command command = shell(
      "{ pwd; printf '%s|' \"$2\" \"$3\"; echo; readlink /proc/self/fd/0 /proc/self/fd/2; } > "
      "\"$1\"",
      {out, "C:\\a b", ""});
  set_command_dir(command, scratch.path());
  set_child_stdin(command, Stdio::null);
  set_child_stdout(command, Stdio::null);
  set_child_stderr(command, Stdio::null);
  set_creation_flags(command, CREATE_NO_WINDOW);
  EXPECT_TRUE(run(command).success());
  // "C:\a b||" shows that the backslash and space arrived unchanged and that the empty argument
  // arrived as empty. Both streams read /dev/null.
  EXPECT_EQ(read_all(out), scratch.path() + "\nC:\\a b||\n/dev/null\n/dev/null\n");
}

TEST_P(SpawnProcess, SetVariablesReplaceInheritedOnesWhateverTheirCase) {
  ScratchFolder scratch;
  // The inherited variable is in lower case, so setting VORDAN_DATA_DIR must replace it even
  // though the case differs.
  ASSERT_EQ(setenv("vordan_data_dir", "inherited", 1), 0);
  ASSERT_EQ(setenv("VORDAN_KEPT_4417", "kept", 1), 0);
  const std::string out = scratch / "env.txt";
  Command command = shell("env > \"$1\"", {out});
  set_command_env(command, "VORDAN_DATA_DIR", "/data");
  // The same name is set twice in different cases, and only the last value may reach the child.
  set_command_env(command, "vordan_local_api_log", "first");
  set_command_env(command, "VORDAN_LOCAL_API_LOG", "/tmp/vordan-local-api.log");
  // An empty value is passed as set and empty, not dropped.
  set_command_env(command, "VORDAN_EMPTY", "");
  EXPECT_TRUE(run(command).success());
  // Removes the two variables this test added to its own environment.
  unsetenv("vordan_data_dir");
  unsetenv("VORDAN_KEPT_4417");

  // A leading newline lets each search anchor on "\nNAME=", so a name never matches as the tail of
  // another name.
  const std::string env = "\n" + read_all(out);
  EXPECT_NE(env.find("\nVORDAN_DATA_DIR=/data\n"), std::string::npos);
  EXPECT_EQ(env.find("vordan_data_dir="), std::string::npos);
  EXPECT_NE(env.find("\nVORDAN_LOCAL_API_LOG=/tmp/vordan-local-api.log\n"), std::string::npos);
  EXPECT_EQ(env.find("vordan_local_api_log="), std::string::npos);
  EXPECT_NE(env.find("\nVORDAN_EMPTY=\n"), std::string::npos);
  EXPECT_NE(env.find("\nVORDAN_KEPT_4417=kept\n"), std::string::npos);
}

TEST_P(SpawnProcess, ChildInheritsNoDescriptorBeyondItsStreams) {
  // A descriptor opened without close-on-exec, as a library might leave one.
  const int leaked = open("/dev/null", O_RDONLY);
  // Descriptors 0 to 2 are the streams, so a descriptor of at least 3 is beyond them.
  ASSERT_GE(leaked, 3);
  const std::string fd = std::to_string(leaked);
  // The shell succeeds only if /proc/self/fd/N does not exist in the child.
  EXPECT_TRUE(run(shell("[ ! -e /proc/self/fd/" + fd + " ]")).success());
  close(leaked);
}

TEST_P(SpawnProcess, FindsBareNamesOnPathAndReportsExitCodes) {
  // A bare name, found through PATH.
  Command command = prepared(new_command("sh"));
  add_command_arg(command, "-c");
  add_command_arg(command, "exit 3");
  const ExitStatus status = run(command);
  EXPECT_EQ(status.code(), 3);
  EXPECT_FALSE(status.success());
  EXPECT_TRUE(run(shell("exit 0")).success());
}

TEST_P(SpawnProcess, InheritedIgnoredSignalsAreReset) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  // Ignored signal dispositions survive exec. The child would therefore keep ignoring SIGTERM
  // unless spawning resets it.
  sigaction(SIGTERM, &ignore, &previous);
  Result<Child> child = spawn_process(shell("exec sleep 5"));
  // The parent's handler is restored right after spawning, so only the child's start sees the
  // ignored signal.
  sigaction(SIGTERM, &previous, nullptr);
  ASSERT_TRUE(child.has_value());
  ::kill(static_cast<pid_t>(child->id()), SIGTERM);
  Result<std::optional<ExitStatus>> status = wait_process_for(*child, 5000);
  ASSERT_TRUE(status.has_value());
  // An empty optional would mean that the child was still running when the bounded wait ran out.
  ASSERT_TRUE(status->has_value()) << "SIGTERM was still ignored in the child";
  EXPECT_EQ((*status)->signal(), SIGTERM);
}

TEST(ChildLifecycle, TryWaitKillWait) {
  Result<Child> child = spawn_process(shell("exec sleep 30"));
  ASSERT_TRUE(child.has_value());
  // A value holding an empty optional means that the child is still running.
  Result<std::optional<ExitStatus>> running = try_wait_process(*child);
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(running->has_value());

  Result<std::optional<ExitStatus>> bounded = wait_process_for(*child, 50);
  ASSERT_TRUE(bounded.has_value());
  EXPECT_FALSE(bounded->has_value());

  ASSERT_TRUE(kill_process(*child, 1).has_value());
  Result<ExitStatus> status = wait_process(*child);
  ASSERT_TRUE(status.has_value());
  // The status reports SIGKILL as the signal that ended the child.
  EXPECT_EQ(status->signal(), SIGKILL);
  EXPECT_FALSE(status->success());

  // Reaped now: killing again is an error, waiting again gives the same status.
  Result<void> again = kill_process(*child, 1);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().kind, ErrorKind::no_such_process);
  // After the reap, waiting again returns the status that was already collected.
  Result<ExitStatus> cached = wait_process(*child);
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(*cached, *status);
}

TEST(ChildLifecycle, KillingAChildThatEndedByItselfIsAnError) {
  Result<Child> child = spawn_process(shell("exit 4"));
  ASSERT_TRUE(child.has_value());
  // Waits until the child is a zombie: its pid still exists but the child has ended. kill must
  // still report no_such_process.
  while (process_state(child->id()) != 'Z')
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Result<void> killed = kill_process(*child, 1);
  ASSERT_FALSE(killed.has_value());
  EXPECT_EQ(killed.error().kind, ErrorKind::no_such_process);
  // The exit code is still collected after the failed kill.
  Result<ExitStatus> status = wait_process(*child);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code(), 4);
}

TEST(ChildLifecycle, ReleasedChildrenAreReapedNotLeftAsZombies) {
  Result<Child> running = spawn_process(shell("exec sleep 0.3"));
  ASSERT_TRUE(running.has_value());
  const std::uint32_t running_pid = running->id();
  // The handle is given up while the child still runs, and the child must go on.
  release_child(std::move(*running));
  EXPECT_NE(process_state(running_pid), 0) << "released child must keep running";

  Result<Child> ended = spawn_process(shell("exit 0"));
  ASSERT_TRUE(ended.has_value());
  const std::uint32_t ended_pid = ended->id();
  while (process_state(ended_pid) != 'Z') std::this_thread::sleep_for(std::chrono::milliseconds(5));
  { Child dropped = std::move(*ended); }  // destruction releases too

  // Once released or destroyed, the ended child is reaped rather than left as a zombie of this
  // test process.
  EXPECT_TRUE(gone_within(ended_pid, std::chrono::seconds(5)));
  EXPECT_TRUE(gone_within(running_pid, std::chrono::seconds(10)));
}

TEST(ChildLifecycle, BoundedWaitReturnsTheStatusOnceTheChildEnds) {
  Result<Child> child = spawn_process(shell("sleep 0.2; exit 6"));
  ASSERT_TRUE(child.has_value());
  // The bounded wait returns as soon as the child ends, well before its limit, and carries the
  // exit code.
  Result<std::optional<ExitStatus>> status = wait_process_for(*child, 10000);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(status->has_value());
  EXPECT_EQ((*status)->code(), 6);
}

// The parent's pid of a process (field 4 of /proc/PID/stat), 0 when it is gone.
pid_t parent_of(pid_t pid) {
  const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  // Searches from the last ')' because the command name inside the parentheses may itself contain
  // ')' or spaces.
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return 0;
  int parent = 0;
  char state = 0;
  // The state comes right after the name, then the parent pid. Any other shape gives 0.
  return std::sscanf(stat.c_str() + paren + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

// A program (this test, run again as a death test) starts a tied child from a thread that ends at
// once, then ends: killed from outside, or by itself. The child must outlive the thread, not the
// program. One case an instance: the program runs the test body again up to its death test.
class TiedChildDeathTest : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Ends, TiedChildDeathTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Killed" : "ByItself"; });

TEST_P(TiedChildDeathTest, OutlivesTheThreadThatStartedItButNotTheProgram) {
  // The threadsafe style re-executes the test binary instead of only forking, which this test
  // needs because the observer thread is already running when the death test starts.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const bool killed = GetParam();
  // Found by the program as well: this process is its parent.
  const auto note = [](pid_t test) {
    return ::testing::TempDir() + "vordan-tied-" + std::to_string(test);
  };
  // The test process uses its own pid here, while the program uses getppid(), which names the same
  // pid, so both sides agree on the file.
  const std::string pid_file = note(getpid());
  const std::string go_file = pid_file + ".go";
  // Stale files from an earlier run are removed so that they cannot be read as this run's answer.
  std::remove(pid_file.c_str());
  std::remove(go_file.c_str());

  pid_t tied = 0;
  std::thread observer([&] {
    std::string text;
    // Polls up to 2000 times at 5 ms, about 10 s, for the pid written by the program.
    for (int i = 0; i < 2000 && text.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      text = read_all(pid_file);
    }
    tied = text.empty() ? 0 : std::stoi(text);
    if (tied == 0) return;
    // The starting thread had ended before the pid was written, so the child must still be running
    // here.
    EXPECT_NE(process_state(static_cast<std::uint32_t>(tied)), 0) << "ended with its thread";
    // ByItself: the go file lets the program exit with 3. Killed: the child's parent, which is the
    // program, is found through /proc and killed with SIGKILL.
    if (!killed) {
      write_all(go_file, "go");
    } else if (const pid_t program = parent_of(tied); program > 0) {
      ::kill(program, SIGKILL);
    }
  });
  const auto program = [&note, killed] {
    const std::string pid_file = note(getppid());
    std::uint32_t pid = 0;
    // The child is started and released on a thread that ends right away, so any tie to that
    // thread would end the child here.
    std::thread starter([&pid] {
      Command command = new_command("/bin/sleep");
      add_command_arg(command, "60");
      end_child_with_program(command);
      if (Result<Child> child = spawn_process(command)) {
        pid = child->id();
        release_child(std::move(*child));
      }
    });
    starter.join();
    // Written only once the starting thread has ended.
    write_all(pid_file + ".part", std::to_string(pid));
    std::rename((pid_file + ".part").c_str(), pid_file.c_str());
    // In the killed case this loop only waits to be killed. Otherwise it waits for the go file.
    // Both are bounded to about 10 s.
    for (int i = 0; i < 2000 && (killed || read_all(pid_file + ".go").empty()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The 3 matches ExitedWithCode(3) in the ByItself case.
    exit_process(3);
  };
  if (killed) {
    EXPECT_EXIT(program(), ::testing::KilledBySignal(SIGKILL), "");
  } else {
    EXPECT_EXIT(program(), ::testing::ExitedWithCode(3), "");
  }
  observer.join();
  std::remove(pid_file.c_str());
  std::remove(go_file.c_str());
  // A zero pid means that the observer never read a started child.
  ASSERT_NE(tied, 0) << "the program did not start its child";
  // Its new parent may be slow to reap it: a zombie has ended too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  char state = 0;
  // Waits up to 5 s for the child to be gone or a zombie. Both mean that it ended with its
  // program.
  while ((state = process_state(static_cast<std::uint32_t>(tied))) != 0 && state != 'Z' &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(state == 0 || state == 'Z') << "the tied child outlived its program";
}

}  // namespace
}  // namespace vordan::platform::os
