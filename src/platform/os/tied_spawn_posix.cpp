#include "platform/os/tied_spawn_posix.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string_view>

#include "platform/os/threads.h"

namespace vordan::platform::os::detail {
namespace {

constexpr std::size_t kForkerStackSize = 256 * 1024;

struct ForkRequest {
  const ChildImage* image;
  pid_t parent;   // this process, which the child checks it still belongs to
  int report_fd;  // the child writes its error number here when it cannot exec
  pid_t pid = -1;
  int error = 0;
  bool done = false;
};

enum class ForkerState { not_started, running, unavailable };

// Never destroyed: the forking thread waits on it until the process ends.
struct Forker {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<ForkRequest*> queue;                // guarded by mutex
  ForkerState state = ForkerState::not_started;  // guarded by mutex
};

Forker* forker_instance = new Forker;

Forker& forker() { return *forker_instance; }

// A process forked from this one without an exec (a test's death test) has no forking thread:
// it starts its own when it needs one. The old value may hold a lock of a thread it lacks.
void forget_forker_in_child() { forker_instance = new Forker; }

// ---- in the child, between the fork and the exec: async-signal-safe calls only ----

[[noreturn]] void fail_child(int report_fd, int error) {
  // Four bytes into a pipe are written whole or not at all; a failure leaves nothing to do.
  (void)!write(report_fd, &error, sizeof error);
  _exit(127);
}

// Opens the null device as `target`; a lower free descriptor is moved up to it.
bool open_null_as(int target, int flags) {
  const int fd = open("/dev/null", flags);
  if (fd < 0) return false;
  if (fd == target) return true;
  const bool moved = dup2(fd, target) == target;
  close(fd);
  return moved;
}

void close_from(unsigned first, unsigned last) {
  if (first > last) return;
  if (close_range(first, last, 0) == 0) return;
  // Kernels before 5.9: one by one, as far as this process may open descriptors.
  const long limit = sysconf(_SC_OPEN_MAX);
  const unsigned long end = limit > 0 ? std::min<unsigned long>(last, limit - 1) : last;
  for (unsigned long fd = first; fd <= end; ++fd) close(static_cast<int>(fd));
}

[[noreturn]] void exec_child(const ForkRequest& request) {
  const ChildImage& image = *request.image;
  const int report_fd = request.report_fd;
  // The tie: SIGKILL once the forking thread ends, which happens only when this process ends. If
  // the process ended before the tie was made, the child has already been handed to another
  // parent and must not start.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_child(report_fd, errno);
  if (getppid() != request.parent) fail_child(report_fd, ECHILD);

  if (image.dir && chdir(image.dir->c_str()) != 0) fail_child(report_fd, errno);
  const struct {
    Stdio stdio;
    int fd;
    int flags;
  } streams[] = {
      {image.child_stdin, STDIN_FILENO, O_RDONLY},
      {image.child_stdout, STDOUT_FILENO, O_WRONLY},
      {image.child_stderr, STDERR_FILENO, O_WRONLY},
  };
  for (const auto& stream : streams) {
    if (stream.stdio == Stdio::null && !open_null_as(stream.fd, stream.flags)) {
      fail_child(report_fd, errno);
    }
  }
  // Descriptors opened without close-on-exec by libraries must not reach the child; the report
  // pipe is close-on-exec and goes with the exec.
  const unsigned report = static_cast<unsigned>(report_fd);
  close_from(3, report - 1);
  close_from(report + 1, ~0U);

  // Default dispositions and an empty mask, as posix_spawn gives with SETSIGDEF and SETSIGMASK.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  // The PATH search of posix_spawnp: a refused entry is remembered, a missing one passed over.
  int error = ENOENT;
  for (const std::string& program : image.programs) {
    execve(program.c_str(), image.argv, image.envp);
    const int failed = errno;
    if (failed == EACCES) {
      error = EACCES;
    } else if (failed != ENOENT && failed != ENOTDIR && failed != ESTALE && failed != ENODEV &&
               failed != ETIMEDOUT) {
      error = failed;
      break;
    }
  }
  fail_child(report_fd, error);
}

// ---- the forking thread ----

[[noreturn]] void forker_loop() {
  // No signal handler of the program may run here, nor in a child before its exec.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  Forker& f = forker();
  std::unique_lock lock(f.mutex);
  for (;;) {
    f.cv.wait(lock, [&f] { return !f.queue.empty(); });
    ForkRequest* request = f.queue.front();
    f.queue.pop_front();
    // _Fork runs no fork handlers of libraries, which could take locks other threads hold.
    const pid_t pid = _Fork();
    if (pid == 0) exec_child(*request);
    request->pid = pid;
    request->error = pid < 0 ? errno : 0;
    request->done = true;
    f.cv.notify_all();
  }
}

// Has the forking thread fork for `request` and waits for that; false when there is no such
// thread and none can be started.
bool fork_on_forker(ForkRequest& request) {
  Forker& f = forker();
  std::unique_lock lock(f.mutex);
  if (f.state == ForkerState::not_started) {
    Result<void> started = spawn_detached_thread(kForkerStackSize, [] { forker_loop(); });
    f.state = started ? ForkerState::running : ForkerState::unavailable;
    if (started) pthread_atfork(nullptr, nullptr, forget_forker_in_child);
  }
  if (f.state != ForkerState::running) return false;
  f.queue.push_back(&request);
  f.cv.notify_all();
  f.cv.wait(lock, [&request] { return request.done; });
  return true;
}

}  // namespace

std::vector<std::string> program_candidates(const std::string& program) {
  if (program.empty() || program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  const std::string_view folders = path ? path : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string_view::npos) end = folders.size();
    const std::string_view folder = folders.substr(start, end - start);
    candidates.push_back(folder.empty() ? program : std::string(folder) + "/" + program);
    start = end + 1;
  }
  return candidates;
}

int spawn_tied(const ChildImage& image, pid_t* pid) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  // Above the standard streams, so that the child's own redirections cannot hit it (this
  // process may run with a standard stream closed).
  for (int& fd : fds) {
    if (fd > STDERR_FILENO) continue;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
      const int error = errno;
      close(fds[0]);
      close(fds[1]);
      return error;
    }
    close(fd);
    fd = moved;
  }
  ForkRequest request{&image, getpid(), fds[1]};
  const bool forked = fork_on_forker(request);
  close(fds[1]);
  if (!forked || request.pid < 0) {
    close(fds[0]);
    return forked ? request.error : ENOSYS;
  }
  // Nothing to read once the exec closed the pipe; the error number when it failed.
  int error = 0;
  ssize_t got;
  do {
    got = read(fds[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(fds[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    while (waitpid(request.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  *pid = request.pid;
  return 0;
}

}  // namespace vordan::platform::os::detail
