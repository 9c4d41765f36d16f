// The process entry and the run sequence.
#pragma once

#include <cstddef>

#include "context/application_context.h"
#include "platform/error.h"

namespace vordan::shell {

inline constexpr std::size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;

using ContextFactory =
    platform::Result<context::ApplicationContext> (*)(const context::WebClientBundle&);

// Everything from the start of the process until the event loop runs; never returns.
[[noreturn]] void run();

// Builds the context on a thread of its own with a CONTEXT_STACK_SIZE stack and waits for it. A
// thread that cannot start or that fails ends the process with exit code 101.
context::ApplicationContext create_context_on_thread(const context::WebClientBundle& bundle,
                                                     ContextFactory factory);

}  // namespace vordan::shell
