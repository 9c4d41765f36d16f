/*
 * Backs the thread helpers with pthreads. start builds the attributes, moves the task into a heap
 * Body and passes its pointer to run_body, which takes ownership on the new thread. When creation
 * fails, the Body stays owned by `start` and is freed. A joinable thread's pthread_t lives in a
 * NativeThread, which its deleter detaches unless join_native_thread takes it first.
 */
#include <limits.h>
#include <pthread.h>

#include <algorithm>

#include "platform/os/system_error.h"
#include "platform/os/threads.h"

namespace vordan::platform::os::detail {

struct NativeThread {
  pthread_t id;
};

void NativeThreadDeleter::operator()(NativeThread* thread) const {
  pthread_detach(thread->id);
  delete thread;
}

namespace {

using Body = std::move_only_function<void()>;

void* run_body(void* raw) {
  std::unique_ptr<Body> body(static_cast<Body*>(raw));
  // The task wrappers catch already; this edge keeps a stray exception from ending the process.
  try {
    (*body)();
  } catch (...) {
  }
  return nullptr;
}

Result<pthread_t> start(std::size_t stack_size, Body body, bool detached) {
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) {
    return fail(os_error_text(error), error_kind(error));
  }
  // A smaller request, including 0, is raised to PTHREAD_STACK_MIN. A failure here skips
  // pthread_create but still reaches pthread_attr_destroy.
  int error = pthread_attr_setstacksize(
      &attributes, std::max(stack_size, static_cast<std::size_t>(PTHREAD_STACK_MIN)));
  if (error == 0 && detached) {
    error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  }
  pthread_t id{};
  auto owned = std::make_unique<Body>(std::move(body));
  if (error == 0) error = pthread_create(&id, &attributes, run_body, owned.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) return fail(os_error_text(error), error_kind(error));
  owned.release();  // the thread owns it now
  return id;
}

}  // namespace

Result<NativeThreadPtr> start_native_thread(std::size_t stack_size, Body body) {
  Result<pthread_t> id = start(stack_size, std::move(body), false);
  if (!id) return std::unexpected(id.error());
  return NativeThreadPtr(new NativeThread{*id});
}

Result<void> start_detached_native_thread(std::size_t stack_size, Body body) {
  Result<pthread_t> id = start(stack_size, std::move(body), true);
  if (!id) return std::unexpected(id.error());
  return {};
}

void join_native_thread(NativeThreadPtr thread) {
  // Released first so that the deleter does not detach a thread that is joined here.
  NativeThread* raw = thread.release();
  pthread_join(raw->id, nullptr);
  delete raw;
}

std::string failure_text(std::exception_ptr failure) {
  try {
    // Rethrown only to reach its type; a std::exception contributes its what() text.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return std::string("thread ended by a failure: ") + e.what();
  } catch (...) {
    return "thread ended by a failure";
  }
}

}  // namespace vordan::platform::os::detail
