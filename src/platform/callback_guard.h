// The edge between a C library (GLib, GTK, WebKit, D-Bus) and our code: an exception must never
// unwind through the library's frames, which would end the process or leave its state half
// changed. Every body that such a library calls back and that can throw runs in this guard.
#pragma once

#include <cstdio>
#include <exception>
#include <type_traits>
#include <utility>

namespace vordan::platform {
namespace detail {

// With an exception being handled: one line "FAILURE: WHAT" (or "FAILURE") on standard error.
inline void report_callback_failure(const char* failure) noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", failure, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s\n", failure);
  }
}

}  // namespace detail

// Runs `body` and answers what it answers; should it throw, `fallback` is answered instead and
// the failure reported as a line on standard error: `failure` (what did not happen, as "asset
// answer failed"), then the exception's text. Nothing escapes.
template <class Body, class R = std::invoke_result_t<Body&>>
R guard_callback(const char* failure, std::type_identity_t<R> fallback, Body&& body) noexcept {
  static_assert(std::is_nothrow_move_constructible_v<R>, "the fallback must not throw");
  try {
    return body();
  } catch (...) {
    detail::report_callback_failure(failure);
    return fallback;
  }
}

// The same for a body that answers nothing: a failure goes no further than its line.
template <class Body>
void guard_callback(const char* failure, Body&& body) noexcept {
  try {
    body();
  } catch (...) {
    detail::report_callback_failure(failure);
  }
}

}  // namespace vordan::platform
