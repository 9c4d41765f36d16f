#include "local_api/local_api_start.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "diagnostic_log/diagnostic_log.h"
#include "local_api/stop.h"

namespace vordan::local_api {

namespace os = platform::os;

// Lock order: mutex_ before the mutex of launching_, never the other way round.

void LocalApiStart::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
  }
  wake_.notify_all();
  // A hand-over that was under way has finished by now, so the child is in exactly one place:
  // here, or in the managed LocalApiChild that the exit path stops next.
  stop_local_api(launching_);
}

bool LocalApiStart::cancelled() {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool LocalApiStart::log(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return false;
  diagnostic_log::log_line(line);
  return true;
}

bool LocalApiStart::pause(std::uint64_t ms) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return cancelled_; });
}

LocalApiStart::Step LocalApiStart::launch(const os::Command& command) {
  // Under the lock, so that a cancel either comes first and nothing starts, or finds the child.
  std::lock_guard lock(mutex_);
  if (cancelled_) return Step::cancelled;
  platform::Result<os::Child> child = os::spawn_process(command);
  if (!child) return Step::failed;
  launching_.lock().child() = std::move(*child);
  return Step::ok;
}

LocalApiStart::Step LocalApiStart::check_running(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return Step::cancelled;
  std::optional<os::Child> ended;
  {
    LocalApiChild::Guard guard = launching_.lock();
    if (!guard.child()) return Step::cancelled;
    // A failed test counts as still running, as the child may well be.
    if (auto status = os::try_wait_process(*guard.child()); status && *status) {
      ended = std::exchange(guard.child(), std::nullopt);
    }
  }
  if (!ended) return Step::ok;
  diagnostic_log::log_line(line);
  os::release_child(std::move(*ended));
  return Step::failed;
}

LocalApiStart::Step LocalApiStart::hold(const platform::ShellHandle& shell) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return Step::cancelled;
  std::optional<os::Child> child = std::exchange(launching_.lock().child(), std::nullopt);
  if (!child) return Step::cancelled;
  // A surplus value is dropped outside the state map's lock; dropping it stops this child.
  (void)platform::manage_state(shell, std::make_unique<LocalApiChild>(std::move(*child)));
  return Step::ok;
}

LocalApiStart& local_api_start(const platform::ShellHandle& shell) {
  if (LocalApiStart* start = platform::try_get_state<LocalApiStart>(shell)) return *start;
  // Whoever comes second drops its own value and takes the first.
  (void)platform::manage_state(shell, std::make_unique<LocalApiStart>());
  return *platform::try_get_state<LocalApiStart>(shell);
}

}  // namespace vordan::local_api
