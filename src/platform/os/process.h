// Child processes: describing, starting, waiting for and ending them. This is the only part of
// the program that starts processes.
//
// A Child is not synchronised: one thread at a time may use it (callers guard it with their own
// mutex). Released children are reaped in the background, so none is ever left as a zombie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace vordan::platform::os {

// Kept for the Windows creation flags the callers pass; it has no effect here.
inline constexpr std::uint32_t CREATE_NO_WINDOW = 0x08000000;

enum class Stdio {
  inherit,  // the child shares this process's stream
  null,     // the null device
};

// What to start. Fill it with the functions below.
struct Command {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> dir;
  std::vector<std::pair<std::string, std::string>> env;  // set variables, in the order set
  Stdio child_stdin = Stdio::inherit;
  Stdio child_stdout = Stdio::inherit;
  Stdio child_stderr = Stdio::inherit;
  std::uint32_t creation_flags = 0;
  bool ends_with_program = false;
};

// `program` is a path, or a bare name looked up on PATH.
Command new_command(std::string program);
void add_command_arg(Command& command, std::string arg);
// The child's working folder; the default is this process's.
void set_command_dir(Command& command, std::string dir);
// Sets a variable in the child's environment, which is otherwise this process's own. Names
// compare with ASCII letter case ignored, as Windows compares them: a set name replaces every
// inherited variable and every earlier set one whose name differs only in case.
void set_command_env(Command& command, std::string name, std::string value);
void set_child_stdin(Command& command, Stdio stdio);
void set_child_stdout(Command& command, Stdio stdio);
void set_child_stderr(Command& command, Stdio stdio);
void set_creation_flags(Command& command, std::uint32_t flags);
// Ties the child to this process: the kernel ends it (SIGKILL) when this process ends, however it
// ends, SIGKILL included, whichever thread started it. The tie holds for the child itself, not
// for processes it starts, and is lost when it changes its parent. Where the system offers no such
// tie the child is started untied.
void end_child_with_program(Command& command);

// How a child ended: with an exit code, or killed by a signal.
class ExitStatus {
 public:
  static ExitStatus exited(int code) { return ExitStatus(code, 0); }
  static ExitStatus signaled(int signal) { return ExitStatus(-1, signal); }

  // The exit code, nothing when a signal ended the child.
  std::optional<int> code() const {
    return signal_ == 0 ? std::optional<int>(code_) : std::nullopt;
  }
  // The signal, nothing when the child exited.
  std::optional<int> signal() const {
    return signal_ != 0 ? std::optional<int>(signal_) : std::nullopt;
  }
  // Exit code 0.
  bool success() const { return signal_ == 0 && code_ == 0; }

  bool operator==(const ExitStatus&) const = default;

 private:
  ExitStatus(int code, int signal) : code_(code), signal_(signal) {}
  int code_;
  int signal_;
};

// A started child process. Move-only; destroying it releases it (see release_child).
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  std::uint32_t id() const { return static_cast<std::uint32_t>(pid_); }

 private:
  friend struct ChildAccess;
  Child(int pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  void release();

  int pid_ = -1;    // -1 once released
  int pidfd_ = -1;  // -1 when the kernel offers no process descriptor, or once reaped
  bool reaped_ = false;
  std::optional<ExitStatus> status_;  // set when reaped here; empty when reaped elsewhere
};

// Starts the described child. Everything that keeps the program from being started (missing,
// a folder, not executable, a missing working folder) is an error here, never a child that
// exits with 127. The child inherits no descriptor beyond its three standard streams, and its
// signal mask and dispositions are the defaults.
Result<Child> spawn_process(const Command& command);

// Without waiting: the exit status once the child has ended, nothing while it runs.
Result<std::optional<ExitStatus>> try_wait_process(Child& child);
// Waits without limit for the child to end.
Result<ExitStatus> wait_process(Child& child);
// Waits at most `timeout_ms`: the exit status, or nothing when the child still runs.
Result<std::optional<ExitStatus>> wait_process_for(Child& child, std::uint64_t timeout_ms);

// Ends the child at once (SIGKILL). `exit_code` cannot be given on this system and is ignored;
// the child's status then tells the signal. A child that has already ended is an error (kind
// no_such_process), as is one already reaped; a reaped pid is never signalled.
Result<void> kill_process(Child& child, int exit_code);

// Lets go of the child: it keeps running on its own and is reaped in the background when it
// ends. The same happens when a Child is destroyed.
void release_child(Child child);

}  // namespace vordan::platform::os
