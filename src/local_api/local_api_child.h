// The managed state that holds the local API server's child process.
#pragma once

#include <exception>
#include <mutex>
#include <optional>

#include "platform/os/process.h"

namespace vordan::local_api {

// At most one value is managed per application: the start sequence stores it with the child it
// holds, stop_local_api takes the child out. Destroying the value (a surplus one that manage_state
// drops, or the last one at the end) runs stop_local_api first. Any thread may use it.
class LocalApiChild {
 public:
  // Exclusive access to `child`. Leaving the scope by an exception marks the mutex broken, after
  // which stop_local_api leaves the value alone, as the child's state is then unknown.
  class Guard {
   public:
    explicit Guard(LocalApiChild& owner)
        : owner_(owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) owner_.broken_ = true;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    bool broken() const { return owner_.broken_; }
    std::optional<platform::os::Child>& child() { return owner_.child_; }

   private:
    LocalApiChild& owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  LocalApiChild() = default;
  explicit LocalApiChild(platform::os::Child child) : child_(std::move(child)) {}
  ~LocalApiChild();
  LocalApiChild(const LocalApiChild&) = delete;
  LocalApiChild& operator=(const LocalApiChild&) = delete;

  // Waits while another thread holds the mutex.
  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  bool broken_ = false;                       // guarded by mutex_
  std::optional<platform::os::Child> child_;  // guarded by mutex_
};

}  // namespace vordan::local_api
