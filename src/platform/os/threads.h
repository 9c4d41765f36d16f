// Threads with a chosen stack size.
//
//   Result<JoinHandle<Context>> thread = spawn_thread(8 << 20, [&] { return build(); });
//   Result<Context> context = join_thread(std::move(*thread));
//
// An exception that escapes a task is caught at the thread's edge: join_thread reports it as a
// failure, a detached thread drops it. No exception ever leaves a thread.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/error.h"

namespace vordan::platform::os {

namespace detail {

struct NativeThread;
// Detaches a thread that was never joined.
struct NativeThreadDeleter {
  void operator()(NativeThread* thread) const;
};
using NativeThreadPtr = std::unique_ptr<NativeThread, NativeThreadDeleter>;

// Starts `body` on a new thread whose stack is `stack_size` bytes (reserved, not committed;
// raised to the system's minimum when smaller). The error's message is the system's text, as
// "Resource temporarily unavailable (os error 11)".
Result<NativeThreadPtr> start_native_thread(std::size_t stack_size,
                                            std::move_only_function<void()> body);
Result<void> start_detached_native_thread(std::size_t stack_size,
                                          std::move_only_function<void()> body);
// Waits without limit for the thread to end.
void join_native_thread(NativeThreadPtr thread);

std::string failure_text(std::exception_ptr failure);

template <class T>
struct ThreadOutcome {
  std::optional<Result<T>> result;
};

}  // namespace detail

// A started thread whose task gives a T. Dropping the handle without joining detaches the thread.
template <class T>
class JoinHandle {
 public:
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&&) noexcept = default;

 private:
  JoinHandle(detail::NativeThreadPtr thread, std::shared_ptr<detail::ThreadOutcome<T>> outcome)
      : thread_(std::move(thread)), outcome_(std::move(outcome)) {}

  template <class F>
  friend auto spawn_thread(std::size_t stack_size, F task)
      -> Result<JoinHandle<std::invoke_result_t<F&>>>;
  template <class U>
  friend Result<U> join_thread(JoinHandle<U> handle);

  detail::NativeThreadPtr thread_;
  std::shared_ptr<detail::ThreadOutcome<T>> outcome_;
};

// Runs `task` on a new joinable thread with `stack_size` bytes of stack.
template <class F>
auto spawn_thread(std::size_t stack_size, F task) -> Result<JoinHandle<std::invoke_result_t<F&>>> {
  using T = std::invoke_result_t<F&>;
  auto outcome = std::make_shared<detail::ThreadOutcome<T>>();
  auto body = [task = std::move(task), outcome]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        task();
        outcome->result.emplace();
      } else {
        outcome->result.emplace(task());
      }
    } catch (...) {
      outcome->result.emplace(fail(detail::failure_text(std::current_exception())));
    }
  };
  Result<detail::NativeThreadPtr> thread = detail::start_native_thread(stack_size, std::move(body));
  if (!thread) return std::unexpected(thread.error());
  return JoinHandle<T>(std::move(*thread), std::move(outcome));
}

// Waits without limit for the thread, then gives the task's result, or an error when the task
// ended by an exception (message "thread ended by a failure: " and the exception's text).
template <class T>
Result<T> join_thread(JoinHandle<T> handle) {
  detail::join_native_thread(std::move(handle.thread_));
  if (!handle.outcome_->result) return fail("thread ended by a failure");
  return std::move(*handle.outcome_->result);
}

// Runs `task` on a new detached thread with `stack_size` bytes of stack; its result and any
// exception are dropped.
template <class F>
Result<void> spawn_detached_thread(std::size_t stack_size, F task) {
  auto body = [task = std::move(task)]() mutable {
    try {
      task();
    } catch (...) {
    }
  };
  return detail::start_detached_native_thread(stack_size, std::move(body));
}

}  // namespace vordan::platform::os
