/*
 * Starts, waits for and kills child processes on POSIX. spawn_process checks the Command's texts
 * and working folder, builds argv and an environment merged from environ, then starts the child
 * either through the tied path or through posix_spawn. A Child holds the pid and, where the kernel
 * gives one, a process descriptor; reap is where a Child is waited on and its status recorded.
 * Released children get a detached reaper thread each, or go to a shared orphan list that later
 * spawns and releases sweep.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/os/clock.h"
#include "platform/os/paths.h"
#include "platform/os/process.h"
#include "platform/os/system_error.h"
#include "platform/os/threads.h"
#include "platform/os/tied_spawn_posix.h"
#include "platform/os/unicode.h"

extern char** environ;

namespace vordan::platform::os {

// Lets this file read and change Child's private fields; mark_reaped also closes the descriptor,
// so a reaped Child holds no open descriptor.
struct ChildAccess {
  static Child make(int pid, int pidfd) { return Child(pid, pidfd); }
  static int pid(const Child& child) { return child.pid_; }
  static int pidfd(const Child& child) { return child.pidfd_; }
  static bool reaped(const Child& child) { return child.reaped_; }
  static const std::optional<ExitStatus>& status(const Child& child) { return child.status_; }
  static void mark_reaped(Child& child, std::optional<ExitStatus> status) {
    child.reaped_ = true;
    child.status_ = status;
    if (child.pidfd_ >= 0) close(std::exchange(child.pidfd_, -1));
  }
};

namespace {

constexpr std::size_t kReaperStackSize = 64 * 1024;

// Process descriptors through the system calls: glibc 2.36's <sys/pidfd.h> declares its wrappers
// without C linkage, so C++ code cannot link them. Can go once that header is fixed.
int open_process_descriptor(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Signals through the descriptor, so the signal reaches this child even if its pid has been
// reused.
int send_kill(int pidfd) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
}

// std::equal with four iterators compares lengths first, then bytes with only A to Z folded, so
// "Path" equals "PATH" and bytes above 127 compare exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Any status not ended by a signal is read as an exit with its code.
ExitStatus from_wait_status(int status) {
  if (WIFSIGNALED(status)) return ExitStatus::signaled(WTERMSIG(status));
  return ExitStatus::exited(WEXITSTATUS(status));
}

std::string process_subject(std::string_view operation, int pid) {
  return std::string(operation) + " process " + std::to_string(pid);
}

// Children released while their waiter thread could not be started; swept on later calls.
std::mutex orphans_mutex;
std::vector<int> orphans;

// Polls each orphan without blocking: it leaves the list once waitpid reaps it or fails, and stays
// while it still runs (result 0).
void sweep_orphans() {
  std::lock_guard lock(orphans_mutex);
  std::erase_if(orphans, [](int pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) != 0;  // reaped, or no longer ours
  });
}

// One detached thread per released child blocks in waitpid, retrying on EINTR; when no thread can
// be started, the pid goes to the orphan list instead.
void reap_in_background(int pid) {
  Result<void> waiter = spawn_detached_thread(kReaperStackSize, [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  if (!waiter) {
    std::lock_guard lock(orphans_mutex);
    orphans.push_back(pid);
  }
}

// Collects the child's status when it has ended; with `block`, waits for that.
Result<std::optional<ExitStatus>> reap(Child& child, bool block) {
  // A child reaped here answers later calls from its stored status; one reaped elsewhere always
  // gives ECHILD.
  if (ChildAccess::reaped(child)) {
    if (ChildAccess::status(child)) return ChildAccess::status(child);
    return std::unexpected(
        errno_error(process_subject("wait for", ChildAccess::pid(child)), ECHILD));
  }
  const int pid = ChildAccess::pid(child);
  // A released or moved-from Child has pid -1.
  if (pid < 0) return std::unexpected(errno_error("wait for released process", ECHILD));
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  // 0 only comes with WNOHANG and means the child still runs.
  if (got == 0) return std::optional<ExitStatus>();
  if (got < 0) {
    const int error = errno;
    // Reaped by someone else: the pid may already belong to another process.
    if (error == ECHILD) ChildAccess::mark_reaped(child, std::nullopt);
    return std::unexpected(errno_error(process_subject("wait for", pid), error));
  }
  ChildAccess::mark_reaped(child, from_wait_status(status));
  return ChildAccess::status(child);
}

// Owns the spawn attribute objects for the length of one spawn.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Turns the Command into spawn actions: an optional chdir, /dev/null opened read-only for stdin
// and write-only for stdout and stderr, descriptors from 3 up closed, an empty signal mask and
// every signal reset to default. Each step runs only if the steps before it succeeded, so the
// first error number is the one returned.
int setup_spawn(SpawnSetup& setup, const Command& command) {
  int error = 0;
  if (command.dir)
    error = posix_spawn_file_actions_addchdir_np(&setup.actions, command.dir->c_str());
  const std::pair<Stdio, int> streams[] = {
      {command.child_stdin, STDIN_FILENO},
      {command.child_stdout, STDOUT_FILENO},
      {command.child_stderr, STDERR_FILENO},
  };
  for (const auto& [stdio, fd] : streams) {
    if (error == 0 && stdio == Stdio::null) {
      const int flags = fd == STDIN_FILENO ? O_RDONLY : O_WRONLY;
      error = posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", flags, 0);
    }
  }
  // Descriptors opened without close-on-exec by libraries must not reach the child either.
  if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t signals;
  sigemptyset(&signals);
  if (error == 0) error = posix_spawnattr_setsigmask(&setup.attributes, &signals);
  sigfillset(&signals);
  if (error == 0) error = posix_spawnattr_setsigdefault(&setup.attributes, &signals);
  if (error == 0) {
    error =
        posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  return error;
}

// Copies environ, dropping every entry whose name matches a set name with ASCII case ignored, then
// appends the set pairs in their order. An entry without "=" takes its whole text as its name.
std::vector<std::string> child_environment(const Command& command) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(command.env.begin(), command.env.end(), [&](const auto& set) {
      return ascii_iequal(set.first, name);
    });
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : command.env) entries.push_back(name + "=" + value);
  return entries;
}

// Pointers into `texts`, ended by nullptr as exec expects; they stay valid only while `texts`
// lives unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

Command new_command(std::string program) {
  Command command;
  command.program = std::move(program);
  return command;
}

void add_command_arg(Command& command, std::string arg) { command.args.push_back(std::move(arg)); }

void set_command_dir(Command& command, std::string dir) { command.dir = std::move(dir); }

void set_command_env(Command& command, std::string name, std::string value) {
  // Earlier set names that differ only in case are removed, so one entry per name remains, placed
  // last.
  std::erase_if(command.env, [&](const auto& set) { return ascii_iequal(set.first, name); });
  command.env.emplace_back(std::move(name), std::move(value));
}

void set_child_stdin(Command& command, Stdio stdio) { command.child_stdin = stdio; }
void set_child_stdout(Command& command, Stdio stdio) { command.child_stdout = stdio; }
void set_child_stderr(Command& command, Stdio stdio) { command.child_stderr = stdio; }
void set_creation_flags(Command& command, std::uint32_t flags) { command.creation_flags = flags; }
void end_child_with_program(Command& command) { command.ends_with_program = true; }

// Leaves `other` with -1 in both fields, so its destructor neither waits nor closes anything.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      reaped_(other.reaped_),
      status_(other.status_) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // What this Child held is released first, so its child is reaped or handed to a reaper before
    // being overwritten.
    release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    reaped_ = other.reaped_;
    status_ = other.status_;
  }
  return *this;
}

Child::~Child() { release(); }

// A child that has already ended is reaped at once, and one still running (waitpid gives 0) gets a
// background reaper; on a waitpid error nothing more is done. The descriptor is closed either way
// and the Child emptied, so a second call does nothing.
void Child::release() {
  if (pid_ >= 0 && !reaped_) {
    int status = 0;
    pid_t got;
    do {
      got = waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) reap_in_background(pid_);
  }
  if (pidfd_ >= 0) close(pidfd_);
  pid_ = -1;
  pidfd_ = -1;
}

Result<Child> spawn_process(const Command& command) {
  sweep_orphans();
  const std::string subject = "spawn " + lossy_text(command.program);
  // A NUL byte would cut a C string short, and an empty name or one holding "=" would make a wrong
  // environment entry; any of them rejects the whole command.
  bool malformed = has_nul(command.program) || (command.dir && has_nul(*command.dir));
  for (const std::string& arg : command.args) malformed = malformed || has_nul(arg);
  for (const auto& [name, value] : command.env) {
    malformed = malformed || name.empty() || name.find('=') != std::string::npos || has_nul(name) ||
                has_nul(value);
  }
  if (malformed) {
    return fail(subject + ": invalid argument, variable or folder text", ErrorKind::invalid_input);
  }

  // A missing working folder would otherwise read as a missing program.
  if (command.dir) {
    struct stat status {};
    int error = stat(command.dir->c_str(), &status) != 0 ? errno : 0;
    // stat follows links, so a link to a folder passes, while a plain file gives ENOTDIR.
    if (error == 0 && !S_ISDIR(status.st_mode)) error = ENOTDIR;
    if (error != 0) {
      return std::unexpected(
          errno_error(subject + ": working folder " + lossy_text(*command.dir), error));
    }
  }

  // A relative program path means this process's current folder, also when the child starts
  // in another one.
  const bool has_slash = command.program.find('/') != std::string::npos;
  std::string program = command.program;
  // With current folder /home/u, "./tool" becomes "/home/u/tool"; bare names are left for the PATH
  // lookup.
  if (has_slash && command.dir) program = absolute_path(program);

  std::vector<std::string> argv_texts;
  argv_texts.reserve(command.args.size() + 1);
  argv_texts.push_back(command.program);
  argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_texts = child_environment(command);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  pid_t pid = -1;
  // Starting from ENOSYS makes an untied Command fall through to posix_spawn.
  int error = ENOSYS;
  if (command.ends_with_program) {
    const detail::ChildImage image{detail::program_candidates(program),
                                   argv.data(),
                                   envp.data(),
                                   command.dir,
                                   command.child_stdin,
                                   command.child_stdout,
                                   command.child_stderr};
    error = detail::spawn_tied(image, &pid);
  }
  // Untied children, and tied ones when no forking thread can be had.
  if (error == ENOSYS) {
    SpawnSetup setup;
    if (error = setup_spawn(setup, command); error != 0) {
      return std::unexpected(errno_error(subject, error));
    }
    // glibc reports a failed exec (missing program, a folder, no execute right) as the result of
    // the spawn itself, so no child that exits with 127 is ever handed out.
    error = has_slash ? posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                    argv.data(), envp.data())
                      : posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                     argv.data(), envp.data());
  }
  if (error != 0) return std::unexpected(errno_error(subject, error));
  // Not yet reaped, so the pid is still this child's; -1 on kernels without process descriptors.
  const int pidfd = open_process_descriptor(pid);
  return ChildAccess::make(pid, pidfd);
}

Result<std::optional<ExitStatus>> try_wait_process(Child& child) { return reap(child, false); }

// A blocking reap returns a status or an error, never nothing, so the double dereference holds.
Result<ExitStatus> wait_process(Child& child) {
  Result<std::optional<ExitStatus>> status = reap(child, true);
  if (!status) return std::unexpected(status.error());
  return **status;
}

// Polls with reap, and between rounds waits on the process descriptor when there is one; otherwise
// it sleeps 1, 2, 4 ms and so on, capped at 50 ms and at the time left. For example, a 100 ms
// timeout without a descriptor pauses about 1, 2, 4, 8, 16, 32 and then 37 ms.
Result<std::optional<ExitStatus>> wait_process_for(Child& child, std::uint64_t timeout_ms) {
  const std::uint64_t deadline = monotonic_ms() + timeout_ms;
  std::uint64_t pause_ms = 1;
  for (;;) {
    Result<std::optional<ExitStatus>> status = reap(child, false);
    if (!status || *status) return status;
    const std::uint64_t now = monotonic_ms();
    // The deadline is checked only after a reap, so a zero timeout still polls once.
    if (now >= deadline) return std::optional<ExitStatus>();
    const std::uint64_t left = deadline - now;
    if (const int pidfd = ChildAccess::pidfd(child); pidfd >= 0) {
      // The descriptor turns readable when the child ends; a signal only shortens the round.
      struct pollfd entry {
        pidfd, POLLIN, 0
      };
      // The wait is capped at 2^30 ms so that it fits poll's int argument.
      poll(&entry, 1, static_cast<int>(std::min<std::uint64_t>(left, 1 << 30)));
    } else {
      sleep_for_ms(std::min(left, pause_ms));
      pause_ms = std::min<std::uint64_t>(pause_ms * 2, 50);
    }
  }
}

Result<void> kill_process(Child& child, int /*exit_code*/) {
  const int pid = ChildAccess::pid(child);
  const std::string subject = process_subject("kill", pid);
  // A released or already reaped child is refused before any signal, as its pid may now belong to
  // another process.
  if (pid < 0 || ChildAccess::reaped(child)) return std::unexpected(errno_error(subject, ESRCH));
  // An ended child is reaped here, as the system refuses to end a process that has ended.
  Result<std::optional<ExitStatus>> status = reap(child, false);
  // An error or a status means the child is gone; either way ESRCH is returned, and a status found
  // here stays in the Child for later waits.
  if (!status || *status) return std::unexpected(errno_error(subject, ESRCH));
  const int pidfd = ChildAccess::pidfd(child);
  // Plain kill is used only when the kernel gave no process descriptor.
  const int result = pidfd >= 0 ? send_kill(pidfd) : kill(pid, SIGKILL);
  if (result != 0) return std::unexpected(errno_error(subject, errno));
  return {};
}

void release_child(Child child) {
  { Child released(std::move(child)); }
  // Sweeping after the release also collects a child just put on the orphan list, if it has
  // already ended.
  sweep_orphans();
}

}  // namespace vordan::platform::os
