// The handle to the running application that hooks, callbacks and commands receive.
#pragma once

#include <memory>
#include <utility>

namespace vordan::platform {

class Shell;

// Cheap to copy; every copy names the same application, which lives until the process ends.
class ShellHandle {
 public:
  ShellHandle() = default;
  explicit ShellHandle(std::shared_ptr<Shell> shell) : shell_(std::move(shell)) {}

  Shell& shell() const { return *shell_; }
  Shell* operator->() const { return shell_.get(); }
  explicit operator bool() const { return shell_ != nullptr; }

 private:
  std::shared_ptr<Shell> shell_;
};

}  // namespace vordan::platform
